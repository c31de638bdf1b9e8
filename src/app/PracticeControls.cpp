/*
 * Drives the practice side of the song player: practice mode, tempo, bar loops, the accompaniment
 * band and best scores. attach hands the player's changes to the band and waits to wire the
 * controls until song-controls is built; songShown resets bars, best line and band for each song.
 * The band's synth loads through loader_ only once the audio engine has started; frame, called
 * each display frame, starts that load when the engine comes up, polls it, updates the band,
 * copies tempo changes into song-tempo and records a run when the player reaches Finished.
 */
#include "app/PracticeControls.h"

#include <QDate>
#include <QGridLayout>
#include <QPushButton>

#include <cmath>

#include "audio/AudioEngine.h"
#include "ui/Accessibility.h"
#include "ui/WidgetFactory.h"

namespace lido {

namespace {

// Band chips are laid out four to a row: index 4 goes to row 1, column 0.
constexpr int kPartColumns = 4;

// Joins score, accuracy, grade and date with middle dots: score 1200, accuracy 93 and grade "A"
// give "1200 · 93% · A · " followed by the date.
QString bestLine(const play::BestScore& b) {
    return QStringLiteral("%1 \u00b7 %2% \u00b7 %3 \u00b7 %4").arg(b.score).arg(b.accuracy).arg(b.grade, b.date);
}

}  // namespace

PracticeControls::PracticeControls(ui::Document document, AudioEngine& engine, Scheduler& scheduler,
                                   play::SongPlayer& player, std::function<std::string()> soundFontPath)
    : doc_(document),
      engine_(engine),
      scheduler_(scheduler),
      player_(player),
      soundFontPath_(std::move(soundFontPath)),
      band_(player, scheduler),
      bests_(std::make_unique<play::BestScores>()) {}

// A band load still running is abandoned, not waited for.
PracticeControls::~PracticeControls() {
    if (bandJob_) bandJob_->abandon();
}

void PracticeControls::useBestScoresFile(const QString& path) { bests_ = std::make_unique<play::BestScores>(path); }

void PracticeControls::attach() {
    player_.setChangeListener([this](play::SongPlayer::Change change) { band_.onChange(change); });
    // The song's controls are built when a song first needs them.
    doc_.whenBuilt("song-controls", [this] { attachSongControls(); });
}

void PracticeControls::attachSongControls() {
    ui::Element mode = doc_.byId("practice-mode");
    mode.onChange([this, mode] { player_.setPracticeMode(mode.value().toStdString()); });
    ui::Element tempo = doc_.byId("song-tempo");
    // The field always ends up showing the player's tempo after the call, so text that is not a
    // number, or a value the player changes, is replaced by the tempo actually in use.
    tempo.onChange([this, tempo]() mutable {
        bool ok = false;
        const int percent = tempo.value().toInt(&ok);
        if (ok) player_.setTempo(percent);
        shownTempo_ = player_.tempo();
        tempo.setValue(QString::number(shownTempo_));
        // tempoShown_ lets the owner refresh its song line with the new tempo.
        if (tempoShown_) tempoShown_();
    });
    doc_.byId("loop-from").onChange([this] { onLoopChanged(true); });
    doc_.byId("loop-to").onChange([this] { onLoopChanged(false); });
    ui::Element ramp = doc_.byId("loop-ramp");
    ramp.onClick([this, ramp]() mutable {
        player_.loopRamp = !player_.loopRamp;
        ramp.toggleClass("active", player_.loopRamp);
    });
    ui::Element volume = doc_.byId("accompaniment-volume");
    volume.onInput([this, volume] {
        // The band's volume follows the slider on every input, not only when it is released.
        band_.setVolume(volume.intValue());
        doc_.byId("accompaniment-volume-val").setText(QString::number(volume.intValue()));
    });
}

void PracticeControls::onLoopChanged(bool fromChanged) {
    ui::Element from = doc_.byId("loop-from");
    ui::Element to = doc_.byId("loop-to");
    bool okFrom = false, okTo = false;
    int first = from.value().toInt(&okFrom);
    int last = to.value().toInt(&okTo);
    // A loop needs both ends; an end before the start pulls the other along.
    if (okFrom && okTo && last < first) {
        if (fromChanged) {
            last = first;
            to.setValue(QString::number(last));
        } else {
            first = last;
            from.setValue(QString::number(first));
        }
    }
    // Picking only a start makes a one-bar loop: "from" 4 with "to" at "--" gives 4 to 4. Clearing
    // the start, or picking only an end, turns the loop off.
    if (okFrom && !okTo && fromChanged) {
        last = first;
        okTo = true;
        to.setValue(QString::number(last));
    }
    if (okFrom && okTo) player_.setLoop(std::pair{first, last});
    else player_.setLoop(std::nullopt);
}

// Both selectors get "--" (empty value, no loop) and bars 1 to count, then go back to "--"; a
// count of 0 leaves only "--".
void PracticeControls::fillBars(size_t count) {
    for (const char* id : {"loop-from", "loop-to"}) {
        ui::Element select = doc_.byId(id);
        select.clearOptions();
        select.addOption(QString(), QStringLiteral("--"));
        for (size_t bar = 1; bar <= count; ++bar) select.addOption(QString::number(bar), QString::number(bar));
        select.setValue(QString());
    }
}

void PracticeControls::showBandParts(const play::Band* band) {
    ui::Element controls = doc_.byId("band-controls");
    ui::Element parts = doc_.byId("band-parts");
    parts.clearChildren();
    if (!band) {
        controls.addClass("hidden");
        return;
    }
    // When band-parts has no grid layout, the chips are appended instead.
    auto* grid = qobject_cast<QGridLayout*>(parts.widget() ? parts.widget()->layout() : nullptr);
    for (size_t i = 0; i < band->parts.size(); ++i) {
        const play::BandPart& part = band->parts[i];
        const QString name = QString::fromStdString(part.name);
        QPushButton* chip = ui::makeButton(nullptr, name, {}, {QStringLiteral("band-part")});
        chip->setToolTip(name + QStringLiteral(" (%1 notes): click to mute or unmute").arg(part.noteCount));
        // Two parts may share a name: the number tells them apart.
        ui::setSpokenName(chip, QStringLiteral("Band part %1: %2").arg(i + 1).arg(name), chip->toolTip());
        chip->setMinimumWidth(0);
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        ui::Element element(chip);
        element.setAttribute("data-part", QString::number(i));
        // The chip's "muted" class holds the state: each click flips it and tells the band about
        // part i, the same index as band->parts[i].
        element.onClick([this, element, i] {
            ui::Element chip = element;
            const bool muted = !chip.hasClass("muted");
            chip.toggleClass("muted", muted);
            band_.setMuted(i, muted);
        });
        if (grid) grid->addWidget(chip, int(i) / kPartColumns, int(i) % kPartColumns);
        else parts.appendChild(chip);
    }
    controls.removeClass("hidden");
}

void PracticeControls::songShown(const play::Song& song, const QString& bestKey) {
    bestKey_ = bestKey;
    fillBars(player_.bars().size());
    ui::Element(doc_.byId("best-score")).addClass("hidden");
    // A band load for the previous song is abandoned and the band emptied before the new song's
    // parts are shown.
    if (bandJob_) bandJob_->abandon();
    bandJob_.reset();
    band_.setBand(nullptr, nullptr);
    // pendingBand_ keeps the song's band until its synth has loaded; without a started engine the
    // load waits for frame.
    pendingBand_ = song.band;
    showBandParts(song.band.get());
    // A band's volume and mutes start afresh with each song.
    band_.setVolume(doc_.byId("accompaniment-volume").intValue());
    if (pendingBand_ && engine_.started) startBandLoad();
}

void PracticeControls::startBandLoad() {
    // Needs both a band and an audio context, whose sample rate the synth is built for; the sound
    // font path is asked for at each load and is empty when no provider was given.
    if (!pendingBand_ || !engine_.ctx) return;
    bandJob_ = loader_.load(soundFontPath_ ? soundFontPath_() : std::string(), pendingBand_->presets,
                            pendingBand_->parts.size(), engine_.ctx->sampleRate());
}

void PracticeControls::pollBandLoad() {
    if (!bandJob_ || !bandJob_->finished()) return;
    // The job is taken out of bandJob_ first, so frame neither polls it again nor restarts it.
    const auto job = std::move(bandJob_);
    bandJob_.reset();
    const auto& result = job->result();
    // On failure the band stays empty and pendingBand_ is dropped, so the load is not tried again
    // for this song.
    if (!result.synth) {
        qWarning("The accompaniment cannot play: %s", result.error.c_str());
        pendingBand_.reset();
        return;
    }
    band_.setBand(pendingBand_, result.synth);
    // Mutes chosen while it loaded.
    if (QWidget* parts = doc_.byId("band-parts").widget())
        for (QPushButton* chip : parts->findChildren<QPushButton*>()) {
            const ui::Element element(chip);
            // The part index comes back from the data-part attribute set in showBandParts.
            if (element.hasClass("muted")) band_.setMuted(size_t(element.attribute("data-part").toInt()), true);
        }
    pendingBand_.reset();
}

void PracticeControls::showBest(const QString& text) {
    ui::Element best = doc_.byId("best-score");
    best.setText(text);
    // An empty text hides the line.
    best.toggleClass("hidden", text.isEmpty());
}

void PracticeControls::recordRun() {
    // The way of playing the run began with.
    const QString way = play::BestScores::wayKey(QString::fromStdString(player_.runInputMode()),
                                                 QString::fromStdString(player_.runPracticeMode()), player_.runTempo());
    // The stored best is read before offer, so it can still be shown as the earlier one; an empty
    // key skips the lookup.
    const auto before = bestKey_.isEmpty() ? std::nullopt : bests_->best(bestKey_, way);
    // A run that hit nothing, was played by autoplay, or changed its way of
    // playing on the way, is no one's best.
    if (!player_.runCounts() || bestKey_.isEmpty() || player_.hits == 0) {
        showBest((before ? QStringLiteral("BEST: ") + bestLine(*before) + u'\n' : QString()) +
                 QStringLiteral("THIS RUN IS NOT KEPT"));
        return;
    }
    const long accuracy = player_.accuracy(0);
    const play::BestScore run{player_.shownScore(), accuracy, QString::fromLatin1(play::gradeLetter(accuracy)),
                              QDate::currentDate().toString(Qt::ISODate)};
    // offer decides whether this run replaces the stored best for the song and way of playing; if
    // it does, the earlier best is shown under NEW BEST.
    if (bests_->offer(bestKey_, way, run)) {
        showBest(before ? QStringLiteral("NEW BEST!\nBEFORE: ") + bestLine(*before) : QStringLiteral("NEW BEST!"));
    } else {
        showBest(QStringLiteral("BEST: ") + bestLine(*before));
    }
}

void PracticeControls::frame() {
    // Runs once, on the first frame after the engine has started: the band gets the engine, and a
    // band waiting since songShown starts loading.
    if (engine_.started && !engineSet_) {
        engineSet_ = true;
        band_.setEngine(&engine_);
        if (pendingBand_ && !bandJob_) startBandLoad();
    }
    pollBandLoad();
    band_.update();
    if (player_.tempo() != shownTempo_) {
        // The ramp has raised it.
        shownTempo_ = player_.tempo();
        doc_.byId("song-tempo").setValue(QString::number(shownTempo_));
        if (tempoShown_) tempoShown_();
    }
    // Only a change of state acts: reaching Finished records the run once, and any other state
    // clears the best line.
    if (player_.state != shownState_) {
        shownState_ = player_.state;
        if (shownState_ == play::SongPlayer::State::Finished) recordRun();
        else showBest(QString());
    }
}

}  // namespace lido
