/*
 * Records what reaches a graph node into a file on a separate writer thread. startCapture connects
 * the source to a capture node and starts the writer, which opens a temporary file, encodes
 * whatever the capture yields and flushes about once a second. stopAndDownload only switches
 * capture off and sets the stop flag. A 20 ms poll on the UI thread sees the writer's finished
 * flag; finish then joins the thread, lets publish name or remove the file and reports a Result.
 * The Job is the only state both threads touch, and it is handed over through its two atomic
 * flags.
 */
#include "record/AudioExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "record/ExportFiles.h"
#include "webaudio/BaseAudioContext.h"
#include "webaudio/nodes/AudioCaptureNode.h"

namespace lido {
namespace {

constexpr int kChannels = 2;
constexpr size_t kRingFrames = 1 << 18;  // about 5 s at 48 kHz
constexpr size_t kReadFrames = 4096;
constexpr int kPollMs = 20;
constexpr int kIdleMs = 25;  // the writer's nap when the ring is empty: well inside the ring's 5 s
// Temporary names tried before giving up when each one is taken.
constexpr int kTempNameAttempts = 20;

// Counts CPU time of the calling thread only, so cpuSeconds leaves out the render and UI threads.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

// Owned by job_ from startCapture until finish; the writer thread holds only a reference, which
// stays valid because finish joins the thread before taking the Job out.
struct AudioExporter::Job {
    std::shared_ptr<wa::AudioCaptureNode> capture;
    wa::AudioNode* source = nullptr;
    QString folder;
    double startedMs = 0;
    std::string tempPath;  // the writer thread's, until `finished`
    QString extension;
    ExportFormat format = ExportFormat::WebmOpus;
    int sampleRate = 48000;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};
    // Written by the writer thread before `finished`, read after it.
    int error = 0;
    bool fileMade = false;
    bool holdsAudio = false;  // audio reached the file beyond its header
    uint64_t framesWritten = 0;
    double cpuSeconds = 0;
    // UI thread only.
    QString baseName;
    std::function<void(const Result&)> done;
};

AudioExporter::AudioExporter(Scheduler& scheduler) : scheduler_(scheduler), folder_(downloadFolder()) {}

AudioExporter::~AudioExporter() {
    if (!job_) return;
    job_->capture->setCapturing(false);
    job_->stopRequested = true;
    // Clearing done keeps finish from calling the stop callback of an owner being destroyed; the
    // join waits for the writer to drain and close the file.
    job_->done = nullptr;
    if (writer_.joinable()) writer_.join();
    finish();
}

void AudioExporter::startCapture(wa::BaseAudioContext& context, wa::AudioNode& source) {
    if (recording_) return;
    auto job = std::make_unique<Job>();
    job->format = format_;
    job->extension = exportExtension(format_);
    job->sampleRate = static_cast<int>(context.sampleRate());
    job->folder = folder_;
    job->startedMs = scheduler_.nowMs();
    job->capture = context.createCapture(kChannels, kRingFrames);
    job->source = &source;
    source.connect(*job->capture);
    job->capture->setCapturing(true);
    job_ = std::move(job);
    recording_ = true;
    writer_ = std::thread([this, job = job_.get()] { writerLoop(*job); });
    pollTimer_ = scheduler_.setInterval(kPollMs, [this] { poll(); });
}

void AudioExporter::writerLoop(Job& job) {
    const double cpuStart = threadCpuSeconds();
    // Every exit of the writer goes through end; the release store on finished publishes error,
    // fileMade, holdsAudio, framesWritten and cpuSeconds to poll's acquire load. On an error,
    // capture is switched off at once.
    auto end = [&](int error) {
        job.error = error;
        if (error) job.capture->setCapturing(false);
        job.cpuSeconds = threadCpuSeconds() - cpuStart;
        job.finished.store(true, std::memory_order_release);
    };
    int error = 0;
    std::unique_ptr<FileSink> sink;
    // A name of this moment and this process; another exporter of the same
    // millisecond (a second window) takes the next.
    for (int attempt = 1; !sink && attempt <= kTempNameAttempts; ++attempt) {
        job.tempPath = QDir(job.folder).filePath(exportTempName(job.startedMs, job.extension, attempt)).toStdString();
        sink = openFile(job.tempPath, error);
        // Only a taken name (EEXIST) moves on to the next attempt number; any other error ends the
        // search.
        if (!sink && error != EEXIST) break;
    }
    // EIO is reported when the open failed without setting an error.
    if (!sink) return end(error ? error : EIO);
    job.fileMade = true;
    std::unique_ptr<AudioFileWriter> writer = AudioFileWriter::create(job.format);
    // The writer is closed even when open fails, and the sink's own error wins over EIO.
    if (!writer->open(*sink, job.sampleRate, kChannels)) {
        writer->close();
        return end(sink->error() ? sink->error() : EIO);
    }
    // Size right after the header: a file no larger than this at the end got no audio and is
    // removed by publish.
    const int64_t headerBytes = sink->size();

    std::vector<float> block(kReadFrames * kChannels);
    uint64_t sinceFlush = 0;
    bool stopping = false;
    for (;;) {
        const size_t n = job.capture->read(block.data(), kReadFrames);
        if (n > 0) {
            if (!writer->write(block.data(), n)) break;
            job.framesWritten += n;
            sinceFlush += n;
            // Once a second everything so far reaches the file, so a killed
            // process leaves a file that plays up to that point.
            if (sinceFlush >= static_cast<uint64_t>(job.sampleRate)) {
                if (!writer->flush()) break;
                sinceFlush = 0;
            }
            continue;
        }
        // After a stop request the loop sleeps 10 ms, then reads until the ring is empty once
        // more; only that second empty read ends it.
        if (stopping) break;
        if (job.stopRequested.load(std::memory_order_acquire)) {
            // Capturing is off; let a quantum being rendered land, then drain.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stopping = true;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
    }
    // The writer is closed before the sink, and a sink error is reported ahead of a failed close.
    const bool closed = writer->close();
    const int failure = sink->error() ? sink->error() : (closed ? 0 : EIO);
    job.holdsAudio = job.framesWritten > 0 && sink->size() > headerBytes;
    sink->close();
    end(failure);
}

void AudioExporter::stopAndDownload(std::function<void(const Result&)> done, const QString& baseName) {
    if (!recording_ || !job_) {
        // With no export running, done is called at once with an empty Result.
        if (done) done(Result{});
        return;
    }
    job_->capture->setCapturing(false);
    job_->baseName = baseName.isEmpty() ? exportBaseName(scheduler_.nowMs()) : baseName;
    job_->done = std::move(done);
    job_->stopRequested.store(true, std::memory_order_release);
}

bool AudioExporter::isStopping() const {
    return job_ && job_->stopRequested.load(std::memory_order_relaxed);
}

void AudioExporter::poll() {
    // Once this acquire load reads true, the Job's results written by the writer are complete.
    if (job_ && job_->finished.load(std::memory_order_acquire)) finish();
}

void AudioExporter::finish() {
    if (writer_.joinable()) writer_.join();
    scheduler_.clearTimeout(pollTimer_);
    pollTimer_ = 0;
    // job_ is taken out and recording_ cleared before any callback, so isRecording and isStopping
    // are both false when done or onFailure runs.
    std::unique_ptr<Job> job = std::move(job_);
    recording_ = false;
    if (!job) return;
    job->source->disconnect(*job->capture);

    Result result;
    result.droppedQuanta = job->capture->droppedFrames() / wa::kRenderQuantum;
    result.audioSeconds = static_cast<double>(job->framesWritten) / job->sampleRate;
    result.cpuSeconds = job->cpuSeconds;
    if (job->error) result.failure = exportFailureText(job->error);
    // A file is published or removed only if the writer created one; nothingSaved follows from
    // whether a path was kept.
    if (job->fileMade) result.path = publish(*job);
    result.nothingSaved = result.path.isEmpty();
    if (!result.failure.isEmpty())
        qWarning("Export failed (%s); kept: %s", qPrintable(result.failure),
                 result.path.isEmpty() ? "nothing" : qPrintable(result.path));
    else if (result.nothingSaved)
        qInfo("Export stopped before any audio was recorded; no file was saved.");
    else
        qInfo("Export saved: %s (%.1f s, %llu quanta dropped)", qPrintable(result.path), result.audioSeconds,
              static_cast<unsigned long long>(result.droppedQuanta));

    // onFailure hears of a failure only when no stop callback is waiting, as when writing fails
    // during an export.
    if (job->done) job->done(result);
    else if (!result.failure.isEmpty() && onFailure) onFailure(result);
}

QString AudioExporter::publish(const Job& job) {
    const QString temp = QString::fromStdString(job.tempPath);
    const QString tempName = QFileInfo(temp).fileName();
    // The folder is opened as a directory descriptor so unlink and rename act on names inside it;
    // if that fails, the temporary path is returned as the kept file.
    const int dirFd = ::open(QFile::encodeName(job.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        qWarning("The export folder %s cannot be opened: %s", qPrintable(job.folder), std::strerror(errno));
        return temp;
    }
    QString path;
    // A removal that fails leaves the temporary file, whose path is then returned.
    if (!job.holdsAudio) {
        // A file with no audio in it (stopped at once, or a disk full before
        // the first sound) is no export: it goes.
        if (::unlinkat(dirFd, QFile::encodeName(tempName).constData(), 0) != 0) path = temp;
    } else {
        // A partial file after a failure is kept under an export name too.
        const QString base = job.baseName.isEmpty() ? exportBaseName(scheduler_.nowMs()) : job.baseName;
        int error = 0;
        const std::string name = publishExportAt(dirFd, QFile::encodeName(tempName).toStdString(), base.toStdString(),
                                                 job.extension.toStdString(), nullptr, error);
        if (name.empty()) {
            qWarning("The export could not be given its name and stays as %s: %s", qPrintable(temp),
                     std::strerror(error));
            path = temp;
        } else {
            path = QDir(job.folder).filePath(QFile::decodeName(name.c_str()));
        }
    }
    ::close(dirFd);
    return path;
}

}  // namespace lido
