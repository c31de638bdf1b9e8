#pragma once

#include <QString>

#include <functional>

#include "time/Scheduler.h"
#include "ui/Document.h"

namespace lido {

// Says "NO AUDIO" in the header while the sound goes nowhere: the audio
// device was lost (or never opened) and the null output stands in for it.
// When the device returns, the header shows again what it showed before.
class AudioOutputStatus {
public:
    static constexpr double kPollMs = 250;

    AudioOutputStatus(ui::Document document, Scheduler& scheduler, std::function<bool()> onFallback);
    ~AudioOutputStatus();
    AudioOutputStatus(const AudioOutputStatus&) = delete;
    AudioOutputStatus& operator=(const AudioOutputStatus&) = delete;

    // Looks now, then every kPollMs.
    void start();
    bool showingNoAudio() const { return showing_; }

private:
    void refresh();

    ui::Document doc_;
    Scheduler& scheduler_;
    std::function<bool()> onFallback_;
    Scheduler::TimerId poll_ = 0;
    bool showing_ = false;
    QString shownBefore_;
};

}  // namespace lido
