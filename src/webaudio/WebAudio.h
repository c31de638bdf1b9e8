#pragma once

// Everything an application needs to build and play audio graphs.
#include "webaudio/AudioBuffer.h"
#include "webaudio/AudioContext.h"
#include "webaudio/AudioNode.h"
#include "webaudio/AudioParam.h"
#include "webaudio/OfflineAudioContext.h"
#include "webaudio/nodes/AnalyserNode.h"
#include "webaudio/nodes/AudioBufferSourceNode.h"
#include "webaudio/nodes/AudioDestinationNode.h"
#include "webaudio/nodes/BiquadFilterNode.h"
#include "webaudio/nodes/ConstantSourceNode.h"
#include "webaudio/nodes/ConvolverNode.h"
#include "webaudio/nodes/DelayNode.h"
#include "webaudio/nodes/DynamicsCompressorNode.h"
#include "webaudio/nodes/GainNode.h"
#include "webaudio/nodes/OscillatorNode.h"
#include "webaudio/nodes/WaveShaperNode.h"
