#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "record/AudioFileWriter.h"
#include "record/FileSink.h"
#include "time/Scheduler.h"

namespace wa {
class AudioCaptureNode;
class AudioNode;
class BaseAudioContext;
}  // namespace wa

namespace lido {

// Records what a node of the audio graph sounds like into a file in the
// download folder. The render thread hands quanta over through a capture
// node; one writer thread encodes and writes them, so neither the render
// thread nor the UI thread ever waits on the encoder or the disk. The file
// grows under a temporary name and is renamed at stop to
// "lidophone-export-<UTC time of the stop>.<extension>" (never over an
// existing entry); a file that got no audio is removed instead.
class AudioExporter {
public:
    struct Result {
        QString path;             // the file handed over; empty when none was made
        bool nothingSaved = false;  // no file holds this export (nothing was recorded, or nothing could be)
        QString failure;          // empty, or what went wrong ("DISK FULL")
        uint64_t droppedQuanta = 0;
        double audioSeconds = 0;  // of captured audio written
        double cpuSeconds = 0;    // spent by the writer thread
    };

    explicit AudioExporter(Scheduler& scheduler);
    ~AudioExporter();
    AudioExporter(const AudioExporter&) = delete;
    AudioExporter& operator=(const AudioExporter&) = delete;

    void setFolder(const QString& folder) { folder_ = folder; }
    const QString& folder() const { return folder_; }
    void setFormat(ExportFormat format) { format_ = format; }
    ExportFormat format() const { return format_; }
    // How the writer thread creates its file; tests put a failing disk here.
    std::function<std::unique_ptr<FileSink>(const std::string& path, int& error)> openFile = FileSink::create;

    // Starts an export of what reaches `source`; ignored while one runs.
    void startCapture(wa::BaseAudioContext& context, wa::AudioNode& source);
    // Stops the running export and calls `done` on this thread once the file
    // is complete and renamed; at once when no export runs. A base name
    // replaces the generated one.
    void stopAndDownload(std::function<void(const Result&)> done, const QString& baseName = {});
    bool isRecording() const { return recording_; }
    // Stopped and not yet saved.
    bool isStopping() const;
    // Called on this thread when writing fails during an export; the export
    // has ended and whatever was written is kept as a playable file.
    std::function<void(const Result&)> onFailure;

private:
    struct Job;
    void writerLoop(Job& job);
    void poll();
    void finish();
    // Names the finished file in the folder, or removes it when it holds no
    // audio; the path kept, or empty.
    QString publish(const Job& job);

    Scheduler& scheduler_;
    QString folder_;
    ExportFormat format_ = ExportFormat::WebmOpus;
    bool recording_ = false;
    std::unique_ptr<Job> job_;
    std::thread writer_;
    Scheduler::TimerId pollTimer_ = 0;
};

}  // namespace lido
