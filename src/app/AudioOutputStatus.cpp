/*
 * Polls the fallback callback, once at start and then every kPollMs, and shows NO AUDIO in the
 * header status while it returns true; the text it replaced is saved and put back when it returns
 * false.
 */
#include "app/AudioOutputStatus.h"

namespace lido {

namespace {
const QString kNoAudio = QStringLiteral("NO AUDIO");
}

AudioOutputStatus::AudioOutputStatus(ui::Document document, Scheduler& scheduler, std::function<bool()> onFallback)
    : doc_(document), scheduler_(scheduler), onFallback_(std::move(onFallback)) {}

AudioOutputStatus::~AudioOutputStatus() { scheduler_.clearTimeout(poll_); }

void AudioOutputStatus::start() {
    refresh();
    if (!poll_) poll_ = scheduler_.setInterval(kPollMs, [this] { refresh(); });
}

void AudioOutputStatus::refresh() {
    const bool lost = onFallback_();
    if (lost == showing_) return;
    ui::Element status = doc_.byId("header-status");
    if (lost) {
        shownBefore_ = status.text();
        status.setText(kNoAudio);
    } else if (status.text() == kNoAudio) {
        status.setText(shownBefore_);
    }
    showing_ = lost;
}

}  // namespace lido
