// The note highway drawn on a bare image.
#include <gtest/gtest.h>

#include <QImage>

#include "PlayRig.h"
#include "app/AppTestSupport.h"
#include "play/NoteHighway.h"

namespace {

using lido::play::keyHint;
using lido::play::SongPlayer;
using lido::test::PlayRig;
using lido::test::testSong;

constexpr int W = 1200;
constexpr int H = 220;
const QColor kAccent("#8b3a2a");

struct Highway : PlayRig {
    QImage image{W, H, QImage::Format_ARGB32_Premultiplied};
    Highway() { lido::test::ensureApp(); }
    QImage& draw() {
        player.render(&image);
        return image;
    }
    int countWhere(QRect box, auto pred) const {
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) count += pred(image.pixelColor(x, y));
        return count;
    }
    int lightPixels(QRect box) const {
        return countWhere(box, [](QColor c) { return c.alpha() > 200 && c.red() > 200 && c.green() > 180; });
    }
    int accentPixels(QRect box) const {
        return countWhere(box, [](QColor c) { return c.alpha() > 240 && c.red() < 170 && c.green() < 100; });
    }
    QColor at(int x, int y) const { return image.pixelColor(x, y); }
    // Pixels in a box that carry any colour.
    int painted(QRect box) const {
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
        return count;
    }
};

TEST(NoteHighway, IdleDrawsNothingAndTheCountInOnlyItsNumber) {
    Highway h;
    h.load("twinkle-twinkle");
    h.draw();
    EXPECT_EQ(h.painted(h.image.rect()), 0);

    h.player.start();
    QImage seen[4];
    for (int beat = 0; beat < 4; ++beat) {
        h.scheduler.advance(beat == 0 ? 100 : h.player.beatDuration);
        h.draw();
        const int centre = h.painted(QRect(W / 2 - 60, H / 2 - 60, 120, 120));
        EXPECT_GT(centre, 50) << "a digit in the middle";
        EXPECT_EQ(h.painted(h.image.rect()), centre) << "nothing but the digit";
        seen[beat] = h.image.copy();
    }
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(seen[i], seen[j]) << "a new number every beat";
    // The same number throughout a beat.
    h.scheduler.advance(h.player.beatDuration * 0.8);
    EXPECT_EQ(h.draw(), seen[3]);
}

TEST(NoteHighway, LanesHintsAndHitLineOfTwinkle) {
    Highway h;
    h.load("twinkle-twinkle");
    const std::vector<std::string> lanes = {"A4", "C4", "D4", "E4", "F4", "G4"};
    EXPECT_EQ(h.player.lanes(), lanes);
    QString feet;
    for (const auto& lane : lanes) feet += keyHint(lane);
    EXPECT_EQ(feet, "YQWERT");
    EXPECT_EQ(keyHint("C#5"), "?");
    EXPECT_EQ(keyHint("C-1"), "?");

    h.startAndCountIn();
    h.draw();  // beat 0: C4 (lane 1) is on the hit line; A4 (lane 0) four beats up
    // Six 60-pixel lanes centred: lines at 420, 480, ... 780; p = 30 px a beat.
    const int x0 = 420;
    for (int i = 0; i <= 6; ++i) EXPECT_GT(h.at(x0 + 60 * i, 100).alpha(), 0) << "lane line " << i;
    EXPECT_EQ(h.at(x0 - 10, 100).alpha(), 0);
    EXPECT_EQ(h.at(x0 + 30, 115).alpha(), 0) << "nothing between A4's notes and the line (beat lines at 100 and 130)";
    EXPECT_GT(h.at(x0 + 10, 50).alpha(), 100) << "A4 at beat 4: from y 70 up to 40";
    EXPECT_EQ(h.at(x0 + 10, 75).alpha(), 0);
    // Hit line at H - 30 across the lanes only, over the hit zone.
    EXPECT_GT(h.at(x0 + 15, H - 30).alpha(), h.at(x0 + 15, H - 36).alpha());
    EXPECT_GT(h.at(x0 + 15, H - 36).alpha(), 0) << "hit zone";
    EXPECT_EQ(h.at(x0 + 15, H - 45).alpha(), 0);
    EXPECT_EQ(h.at(x0 - 5, H - 30).alpha(), 0);

    // C4's lower edge sits on the hit line; it is drawn nearly solid there.
    const int c4 = x0 + 60 + 4;
    EXPECT_GT(h.at(c4, H - 30 - 2).alpha(), 200);
    EXPECT_LT(h.at(c4, H - 30 + 4).alpha(), 100) << "below its start only the hit zone";
    // Its key hint is drawn in its middle (y 175) in the light background colour.
    EXPECT_GT(h.lightPixels(QRect(x0 + 70, 167, 40, 16)), 5);
    EXPECT_EQ(h.lightPixels(QRect(x0 + 62, 161, 56, 3)), 0);
    // The score reads at top left, the accuracy at top right.
    EXPECT_GT(h.painted(QRect(8, 4, 100, 18)), 20);
    EXPECT_GT(h.painted(QRect(W - 60, 4, 52, 18)), 20);
}

TEST(NoteHighway, AVeryShortNoteIsEightPixelsTall) {
    Highway h;
    h.load(testSong("1 C4 0.01"));
    h.startAndCountIn();
    h.draw();  // beat 0: the note is a beat away, its lower edge at 190 - 30 = 160
    const int x = (W - 60) / 2 + 3;
    for (int y = 153; y <= 158; ++y) EXPECT_GT(h.at(x, y).alpha(), 0) << y;
    EXPECT_EQ(h.at(x, 150).alpha(), 0);
    EXPECT_EQ(h.at(x, 162).alpha(), 0);
}

TEST(NoteHighway, HitAndMissedNotesChangeColourAndTheLidLaneIsLit) {
    Highway h;
    h.load(testSong("2 C4 1; 2 E4 1"));  // lanes C4, E4: x0 = 540
    h.player.inputMode = "lid";
    h.player.setExpression(1);
    h.startAndCountIn();
    h.goToBeat(2);
    h.player.checkHit("C4");
    h.goToBeat(2.3);
    h.player.update();  // E4 is now missed
    h.draw();
    const QColor hit = h.at(545, H - 30 - 5);
    EXPECT_GT(hit.green(), hit.red()) << "hit notes are green";
    const QColor missed = h.at(605, H - 30 - 5);
    EXPECT_GT(missed.red(), missed.green()) << "missed notes are red";
    EXPECT_LT(missed.alpha(), 150) << "and faint";
    // Expression 1 lights the rightmost lane, and its marker touches the hit line.
    EXPECT_GT(h.at(630, 20).alpha(), 0);
    EXPECT_EQ(h.at(570, 20).alpha(), 0);
    EXPECT_GT(h.at(630, H - 25).alpha(), 200);
}

TEST(NoteHighway, ResultsScreenAndItsLetter) {
    struct Case {
        long accuracy;
        const char* letter;
    } cases[] = {{100, "S"}, {95, "S"}, {94, "A"}, {85, "A"}, {84, "B"}, {70, "B"}, {69, "C"}, {50, "C"}, {49, "D"}, {0, "D"}};
    for (const Case& c : cases) EXPECT_STREQ(lido::play::gradeLetter(c.accuracy), c.letter) << c.accuracy;

    Highway h;
    h.load(testSong("0 C4 0.5"));
    h.player.inputMode = "autoplay";
    h.startAndCountIn();
    while (h.player.state == SongPlayer::State::Playing) {
        h.scheduler.advance(1000.0 / 60);
        h.player.update();
    }
    ASSERT_EQ(h.player.state, SongPlayer::State::Finished);
    h.draw();
    // The veil covers the canvas in the background colour at opacity 224.
    const QColor corner = h.at(W - 2, H - 2);
    EXPECT_NEAR(corner.alpha(), 224, 2);
    EXPECT_NEAR(corner.red(), 0xf0, 3);
    // The letter sits large near the bottom.
    // The letter sits large near the bottom, in the accent over the veil.
    EXPECT_GT(h.accentPixels(QRect(W / 2 - 30, int(0.87 * H) - 40, 60, 42)), 40);
    EXPECT_EQ(h.accentPixels(QRect(0, int(0.87 * H) - 30, W / 2 - 100, 32)), 0);
}

}  // namespace

namespace {

// What a note's fill leaves: more opaque than any line or lit lane.
int solidPixels(const QImage& image, QRect box) {
    int count = 0;
    for (int y = std::max(0, box.top()); y <= std::min(H - 1, box.bottom()); ++y)
        for (int x = box.left(); x <= box.right(); ++x) count += qAlpha(image.pixel(x, y)) > 95;
    return count;
}

}  // namespace

TEST(NoteHighway, BarLinesCarryTheirNumbersAndBeatLinesAreFainter) {
    Highway h;
    h.load(testSong("0 C4 0.25; 8 C4 1"));  // one lane at 60 BPM: x 570-630, 30 px a beat
    h.startAndCountIn();
    h.goToBeat(0.5);
    h.draw();
    // Beat 1 at y 175, 2 at 145, 3 at 115; bar 2 (beat 4) at 85.
    const int barAlpha = h.at(600, 85).alpha();
    const int beatAlpha = h.at(600, 115).alpha();
    EXPECT_GT(beatAlpha, 0) << "a beat line";
    EXPECT_GT(barAlpha, beatAlpha) << "the bar line stands out";
    EXPECT_EQ(h.at(600, 100).alpha(), 0) << "nothing between the lines";
    EXPECT_GT(h.painted(QRect(530, 72, 36, 18)), 4) << "the number 2 at the left of the lanes";
    EXPECT_EQ(h.painted(QRect(530, 100, 36, 10)), 0);
}

TEST(NoteHighway, ALoopShowsItsOwnNotesAndTheNextPassComing) {
    Highway h;
    // Lanes C4 D4 E4 at x 510, 570, 630; bar 2 (beats 4-8) looped: C4 and
    // E4 lie outside it, D4 inside.
    h.load(testSong("3 C4 0.5; 5 D4 0.5; 9 E4 0.5"));
    h.player.setLoop(std::pair{2, 2});
    h.player.start();
    h.scheduler.advance(4000 + 3000);  // beat 7 of the first pass
    h.player.update();
    ASSERT_EQ(h.player.state, SongPlayer::State::Playing);
    h.draw();
    // E4, two beats ahead, would be at y 115-130: not in the loop.
    EXPECT_EQ(solidPixels(h.image, QRect(640, 100, 40, 40)), 0);
    // The next pass's D4 comes in at the top of D4's lane, six beats ahead.
    EXPECT_GT(solidPixels(h.image, QRect(580, 0, 40, 9)), 100);
    // In the next pass's count-in bar, C4 (beat 3) is not drawn either.
    h.scheduler.advance(2500);  // the next pass, at song beat 1.5
    h.player.update();
    h.draw();
    EXPECT_EQ(h.player.passNumber(), 2);
    EXPECT_EQ(solidPixels(h.image, QRect(520, 0, 40, 180)), 0);
}

TEST(NoteHighway, WaitModeLightsTheLanesItWaitsForAndFlashesAWrongNote) {
    Highway h;
    h.load(testSong("1 C4 1; 3 E4 1"));  // lanes C4 at x 540, E4 at 600
    h.player.setPracticeMode("wait");
    h.startAndCountIn();
    h.goToBeat(3);  // the song holds at beat 1
    h.player.update();
    ASSERT_TRUE(h.player.holding());
    h.draw();
    EXPECT_GT(h.at(570, 20).alpha(), 0) << "C4's lane is lit";
    EXPECT_EQ(h.at(630, 20).alpha(), 0);
    h.player.checkHit("D4");
    h.draw();
    const int red = h.countWhere(QRect(500, 60, 200, 60), [](QColor c) {
        return c.alpha() > 200 && c.red() > 200 && c.green() < 110 && c.blue() < 100;
    });
    EXPECT_GT(red, 30) << "WRONG, in red";
}
