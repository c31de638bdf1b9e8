/*
 * Draws one frame of the play-along highway into a QImage from the state a SongPlayer holds.
 * drawHighway clears the image, reads colours and fonts from the theme variables, then paints in
 * layers: lane lines and hit band, bar and beat lines, the lanes the song waits on, the falling
 * notes, key labels, the lid marker, the score column, a flash, and the results screen on top.
 * Each pass of the transport to show becomes a View, so a loop can show the next pass under the
 * current one. TextPen keeps fonts and laid-out labels in one static cache shared by every frame.
 * drawGradeFlash writes a note's flashTime on the first frame it draws it and retires the flash
 * after 500 ms.
 */
#include "play/NoteHighway.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace lido::play {

namespace {

// Asks the theme for a variable by name and trims it; an empty `theme` or a blank answer gives the
// fallback text.
QString variableOr(const ThemeVariables& theme, const char* name, const char* fallback) {
    const QString value = theme ? theme(QString::fromLatin1(name)).trimmed() : QString();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

// A six-digit theme colour with an opacity byte, as "#RRGGBB" + "AA" reads.
QColor withAlpha(const QColor& colour, int alpha) {
    QColor c = colour;
    c.setAlpha(alpha);
    return c;
}

// The theme values one frame uses, read afresh at each drawHighway call.
struct Palette {
    QColor accent;
    QColor background;
    QColor textDim;
    QStringList fontFamilies;
};

// A value QColor cannot parse falls back to the same literal variableOr would have used, so a
// missing and an unreadable variable give the same colour.
QColor parseColour(const QString& text, const char* fallback) {
    QColor c(text);
    return c.isValid() ? c : QColor(QString::fromLatin1(fallback));
}

Palette readPalette(const ThemeVariables& theme) {
    Palette p;
    p.accent = parseColour(variableOr(theme, "--accent", "#8b3a2a"), "#8b3a2a");
    p.background = parseColour(variableOr(theme, "--bg", "#f0e6d3"), "#f0e6d3");
    p.textDim = parseColour(variableOr(theme, "--text-dim", "#a85e4e"), "#a85e4e");
    // Splits a CSS-style font list at commas, e.g. `'Fira Code', monospace` gives "Fira Code" and
    // "monospace"; blank entries are skipped, so the list can end up empty.
    for (QString family : variableOr(theme, "--font", "monospace").split(QLatin1Char(','))) {
        family = family.trimmed();
        // Drops the first and last character when the name opens with a quote, so `"Mono"` becomes
        // Mono.
        if (family.size() >= 2 && (family.front() == '\'' || family.front() == '"')) family = family.mid(1, family.size() - 2);
        if (!family.isEmpty()) p.fontFamilies << family;
    }
    return p;
}

// One pass of the chart to draw; a note at song beat t sits t + offset beats above the hit line,
// and a `next` view draws its notes as still to play whatever their hit or missed state.
struct View {
    double offset;  // beats from the transport's position to song beat t: t + offset
    bool next;      // the next pass of a loop: every note still to be played
};

enum class Align { Left, Center, Right };
enum class Baseline { Alphabetic, Middle };

// Draws the highway's texts. Fonts, their metrics and laid-out texts are
// kept between frames (the same few dozen labels recur every frame); the
// cache of texts is bounded, since the score's text changes with every hit.
class TextPen {
public:
    // The cache is shared by every pen; families are compared as one comma-joined string, and a
    // change drops all cached fonts and texts so no font of the old families is reused.
    TextPen(QPainter& painter, const QStringList& families) : painter_(painter), families_(families.join(u',')) {
        if (families_ != cache().families) {
            cache() = {};
            cache().families = families_;
            cache().familyList = families;
        }
    }

    void draw(const QString& text, double x, double y, double pixelSize, const QColor& colour,
              Align align = Align::Center, Baseline baseline = Baseline::Alphabetic) {
        // Pixel sizes are rounded to whole pixels, at least 1, to key the font cache: 13.6 gives
        // 14, 0.2 gives 1.
        const int size = std::max(1, int(std::lround(pixelSize)));
        const FontEntry& font = fontOf(size);
        const QStaticText& laidOut = textOf(text, size, font.font);
        painter_.setFont(font.font);
        painter_.setPen(colour);
        double left = x;
        if (align != Align::Left) {
            const double width = laidOut.size().width();
            // Center moves the left edge back by half the laid-out width, Right by all of it.
            left -= align == Align::Center ? width / 2 : width;
        }
        // Middle puts the glyphs' middle at y: with ascent 10 and descent 3 the baseline falls at
        // y + 3.5.
        const double base = baseline == Baseline::Middle ? y + (font.ascent - font.descent) / 2 : y;
        // drawStaticText places the text by its top-left corner, so the ascent is taken off to put
        // the baseline at `base`.
        painter_.drawStaticText(QPointF(left, base - font.ascent), laidOut);
    }

private:
    struct FontEntry {
        QFont font;
        double ascent = 0;
        double descent = 0;
    };
    struct Cache {
        QString families;
        QStringList familyList;
        std::unordered_map<int, FontEntry> fonts;
        std::unordered_map<QString, QStaticText> texts;
    };
    static constexpr size_t kMaxTexts = 256;

    static Cache& cache() {
        static Cache c;
        return c;
    }

    // One bold, monospace-hinted font per pixel size, with its metrics measured once;
    // unordered_map keeps references to its elements valid across rehashing, so the returned
    // reference holds while other sizes are added.
    const FontEntry& fontOf(int size) {
        auto& fonts = cache().fonts;
        auto it = fonts.find(size);
        if (it != fonts.end()) return it->second;
        FontEntry entry;
        entry.font.setFamilies(cache().familyList);
        entry.font.setStyleHint(QFont::Monospace);
        entry.font.setBold(true);
        entry.font.setPixelSize(size);
        const QFontMetricsF metrics(entry.font);
        entry.ascent = metrics.ascent();
        entry.descent = metrics.descent();
        return fonts.emplace(size, entry).first->second;
    }

    // Keyed by size and text, as "14|SCORE: 120"; a score that changes every hit adds a key per
    // value, so the map is emptied whole once it holds 256 entries and refills from the labels in
    // use.
    const QStaticText& textOf(const QString& text, int size, const QFont& font) {
        auto& texts = cache().texts;
        const QString key = QString::number(size) + u'|' + text;
        auto it = texts.find(key);
        if (it != texts.end()) return it->second;
        if (texts.size() >= kMaxTexts) texts.clear();
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        // Plain-text format keeps a label such as "<b>" from being read as rich text; prepare lays
        // it out once for this font at identity transform.
        laidOut.prepare(QTransform(), font);
        return texts.emplace(key, laidOut).first->second;
    }

    QPainter& painter_;
    QString families_;
};

// The fade runs from the first frame that draws the flash, not from the hit, since flashTime is
// set here when still unset.
void drawGradeFlash(SongPlayer& player, TextPen& pen, const Palette& colours, QPainter& painter, double W, double H) {
    // The latest hit note in the chart whose flash has not run out.
    const size_t k = player.latestFlash();
    if (k == SongPlayer::npos) return;
    SongPlayer::NoteState& ns = player.noteStates[k];
    const double now = player.monotonicMs();
    if (!ns.flashTime) ns.flashTime = now;
    const double t = now - *ns.flashTime;
    // Opacity falls linearly over 500 ms, e.g. 250 ms in gives 0.5; PERFECT is green, GREAT the
    // accent colour, any other grade orange.
    if (t < 500) {
        const QColor colour = ns.grade == "PERFECT" ? QColor("#2ecc71")
                              : ns.grade == "GREAT" ? colours.accent
                                                    : QColor("#f39c12");
        painter.setOpacity(1 - t / 500);
        pen.draw(QString::fromLatin1(ns.grade.data(), qsizetype(ns.grade.size())), W / 2, H / 2 - 20, 20, colour);
        painter.setOpacity(1);
    } else {
        // Once faded, the flash is handed back to the player so latestFlash can move on.
        player.retireFlash(k);
    }
}

// The latest wrong note (wait mode), in red for half a second; true while
// it shows, so it takes the grade flash's place.
bool drawWrongFlash(SongPlayer& player, TextPen& pen, QPainter& painter, double W, double H) {
    const auto at = player.wrongFlashTime();
    if (!at) return false;
    const double t = player.monotonicMs() - *at;
    // A stamp in the future (t < 0) or 500 ms old or more shows nothing.
    if (t < 0 || t >= 500) return false;
    // A hit since then has the word.
    const size_t k = player.latestFlash();
    if (k != SongPlayer::npos && player.noteStates[k].flashTime && *player.noteStates[k].flashTime > *at) return false;
    painter.setOpacity(1 - t / 500);
    pen.draw(QStringLiteral("WRONG"), W / 2, H / 2 - 20, 20, QColor("#e74c3c"));
    painter.setOpacity(1);
    return true;
}

// Bar lines across the lanes with their numbers at the left, and faint
// lines at the beats between them.
void drawBarLines(const SongPlayer& player, QPainter& painter, TextPen& pen, const Palette& colours,
                  const std::vector<View>& views, double x0, double d, double hitY, double p, double H) {
    // No bars means no lines at all; the window runs from one beat behind the hit line to
    // lookAheadBeats + 1 ahead, the same window the notes use.
    const auto& bars = player.bars();
    if (bars.empty()) return;
    const double ahead = SongPlayer::lookAheadBeats + 1;
    const auto& loop = player.transport().loop();
    const QPen barPen(withAlpha(colours.accent, 0x50), 1);
    const QPen beatPen(withAlpha(colours.accent, 0x18), 1);
    for (const View& view : views) {
        // Transport-relative limits turned into song beats by taking off the view's offset: with
        // offset 2 and a look-ahead of 6, song beats -3 to 5.
        const double from = -1 - view.offset;
        const double to = ahead - view.offset;
        // The bar that holds `from`, and those after it up to `to`.
        auto it = std::partition_point(bars.begin(), bars.end(), [from](const Bar& bar) { return bar.start + bar.length <= from; });
        for (; it != bars.end() && it->start <= to; ++it) {
            // Bar numbers count from the song's first bar, so a loop keeps the song's own
            // numbering.
            const int number = int(it - bars.begin()) + 1;
            // A loop shows its count-in bar and its own bars only.
            if (loop && (it->start + it->length <= loop->from - loop->countIn + 1e-9 || it->start >= loop->to - 1e-9))
                continue;
            for (int beat = 0; beat < it->beats; ++beat) {
                // Beats are spread evenly over the bar: a bar at 8 of length 3 with 3 beats has
                // lines at 8, 9 and 10.
                const double t = it->start + it->length * beat / it->beats;
                const double a = t + view.offset;
                if (a < -1 || a > ahead) continue;
                // A beat `a` beats ahead sits a * p pixels above the hit line.
                const double y = hitY - a * p;
                if (y < 0 || y > H) continue;
                painter.setPen(beat == 0 ? barPen : beatPen);
                painter.drawLine(QPointF(x0, y), QPointF(x0 + d, y));
                if (beat == 0) {
                    // The number goes left of the lanes when there are 24 px of margin, otherwise
                    // just inside the first lane above its line.
                    if (x0 >= 24) pen.draw(QString::number(number), x0 - 4, y + 4, 10, colours.textDim, Align::Right);
                    else pen.draw(QString::number(number), x0 + 3, y - 2, 10, colours.textDim, Align::Left);
                }
            }
        }
    }
}

void drawResults(SongPlayer& player, TextPen& pen, const Palette& colours, QPainter& painter, double W, double H) {
    // A nearly opaque wash of the background colour over the whole frame, then the text lines at
    // fixed fractions of the height.
    painter.fillRect(QRectF(0, 0, W, H), withAlpha(colours.background, 0xe0));
    const QColor& a = colours.accent;
    const long accuracy = player.accuracy(0);
    pen.draw(QStringLiteral("SONG COMPLETE"), W / 2, 0.25 * H, 24, a);
    pen.draw(QStringLiteral("SCORE: %1").arg(player.shownScore()), W / 2, 0.4 * H, 16, a);
    pen.draw(QStringLiteral("ACCURACY: %1%").arg(accuracy), W / 2, 0.5 * H, 16, a);
    pen.draw(QStringLiteral("MAX COMBO: %1x").arg(player.maxCombo), W / 2, 0.6 * H, 16, a);
    QString hit = QStringLiteral("%1/%2 NOTES HIT").arg(player.hits).arg(player.totalNotes);
    if (player.waitMode()) hit += QStringLiteral(", %1 WRONG").arg(player.wrongNotes);
    pen.draw(hit, W / 2, 0.7 * H, 16, a);
    pen.draw(QString::fromLatin1(gradeLetter(accuracy)), W / 2, 0.87 * H, 48, a);
}

}  // namespace

// The map is built once; any name outside C3 to C5 gets "?".
QString keyHint(const std::string& note) {
    static const std::unordered_map<std::string, const char*> hints = {
        {"C3", "Z"},  {"C#3", "S"}, {"D3", "X"},  {"D#3", "D"}, {"E3", "C"},  {"F3", "V"},  {"F#3", "G"},
        {"G3", "B"},  {"G#3", "H"}, {"A3", "N"},  {"A#3", "J"}, {"B3", "M"},  {"C4", "Q"},  {"C#4", "2"},
        {"D4", "W"},  {"D#4", "3"}, {"E4", "E"},  {"F4", "R"},  {"F#4", "5"}, {"G4", "T"},  {"G#4", "6"},
        {"A4", "Y"},  {"A#4", "7"}, {"B4", "U"},  {"C5", "I"}};
    const auto it = hints.find(note);
    return QString::fromLatin1(it == hints.end() ? "?" : it->second);
}

void drawHighway(SongPlayer& player, QImage& image, const ThemeVariables& theme) {
    // Transparent is all zero bits in the 32-bit formats; clearing them in
    // place is a plain loop, where QImage::fill may hand large images to a
    // thread pool.
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32)
        std::memset(image.bits(), 0, size_t(image.sizeInBytes()));
    else
        image.fill(Qt::transparent);
    // Idle, no song, or a null image leave the cleared image as the whole frame.
    if (player.state == SongPlayer::State::Idle || !player.song() || image.isNull()) return;
    // In logical pixels: a painter on an image at a device pixel ratio
    // scales to its pixels.
    const double W = image.deviceIndependentSize().width();
    const double H = image.deviceIndependentSize().height();
    const Palette colours = readPalette(theme);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    TextPen pen(painter, colours.fontFamilies);

    // The opening count-in draws only its number; a number of 0 or less leaves the frame empty.
    if (player.state == SongPlayer::State::Countdown) {
        const int k = player.countInNumber();
        if (k > 0)
            pen.draw(QString::number(k), W / 2, H / 2, std::min(0.6 * H, 80.0), colours.accent, Align::Center,
                     Baseline::Middle);
        return;
    }

    const auto& lanes = player.lanes();
    if (lanes.empty()) return;
    const double n = double(lanes.size());
    // Lanes are at most 60 px wide and centred: W 800 with 5 lanes gives u 60, d 300, x0 250; with
    // 25 lanes u is 32 and they fill the width.
    const double u = std::min(60.0, W / n);
    const double d = u * n;
    const double x0 = (W - d) / 2;
    // The hit line sits 30 px from the bottom; p pixels per beat fit lookAheadBeats into the
    // height above the 40 px footer.
    const double hitY = H - 30;
    const double p = (H - 40) / SongPlayer::lookAheadBeats;

    painter.setPen(QPen(withAlpha(colours.accent, 0x20), 1));
    // n lanes need n + 1 dividing lines.
    for (size_t i = 0; i <= lanes.size(); ++i) {
        const double x = x0 + double(i) * u;
        painter.drawLine(QPointF(x, 0), QPointF(x, H));
    }
    // A 20 px band from H-40 to H-20, centred on the hit line.
    painter.fillRect(QRectF(x0, H - 40, d, 20), withAlpha(colours.accent, 0x15));
    painter.setPen(QPen(withAlpha(colours.accent, 0x60), 2));
    painter.drawLine(QPointF(x0, hitY), QPointF(x0 + d, hitY));

    // What lies ahead: the pass being played and, in a loop, the next one,
    // each as an offset from a song beat to the transport's position.
    const SongTransport& transport = player.transport();
    const double perfNow = transport.perfAt(player.monotonicMs());
    const int pass = transport.passAt(perfNow);
    // The current pass's offset is where it begins on the transport minus where the transport is
    // now; a loop adds the pass after it.
    std::vector<View> views{{transport.perfOf(pass, 0) - perfNow, false}};
    if (transport.loop()) views.push_back({transport.perfOf(pass + 1, 0) - perfNow, true});
    const double ahead = SongPlayer::lookAheadBeats + 1;

    drawBarLines(player, painter, pen, colours, views, x0, d, hitY, p, H);

    // While the song waits, the lanes of the keys it waits for are lit.
    const auto [stopFirst, stopEnd] = player.pendingStop();
    // Lanes light only while the player holds at the stop, and only for the stop's notes not yet
    // hit.
    if (stopFirst < stopEnd && player.holding())
        for (size_t i = stopFirst; i < stopEnd; ++i)
            if (!player.noteStates[i].hit)
                painter.fillRect(QRectF(x0 + double(player.laneOf(i)) * u, 0, u, H), withAlpha(colours.accent, 0x20));

    const auto& notes = player.song()->notes;
    const auto [inPlayFrom, inPlayTo] = player.notesInPlay();
    const double hintSize = std::min(0.4 * u, 14.0);
    for (const View& view : views) {
        // Only the notes from one beat past to seven ahead are drawn.
        auto [first, last] = player.notesBetween(-1 - view.offset, ahead - view.offset);
        // Drawn notes are further limited to the range the player has in play.
        first = std::max(first, inPlayFrom);
        last = std::min(last, inPlayTo);
        for (size_t i = first; i < last; ++i) {
            const NoteEvent& note = notes[i];
            const double a = note.time + view.offset;
            if (a < -1 || a > ahead) continue;
            const size_t lane = player.laneOf(i);
            const double bottom = hitY - a * p;
            // A note's height is its length in pixels, at least 8 so very short notes stay
            // visible.
            const double g = std::max(note.duration * p, 8.0);
            const double left = x0 + double(lane) * u;
            const QRectF rect(left + 2, bottom - g, u - 4, g);
            const SongPlayer::NoteState& ns = player.noteStates[i];
            if (ns.hit && !view.next) {
                painter.fillRect(rect, QColor(0x2e, 0xcc, 0x71, 0x40));
            } else if (ns.missed && !view.next) {
                painter.fillRect(rect, QColor(0xe7, 0x4c, 0x3c, 0x30));
            } else {
                // Notes grow more opaque as they near the hit line: a = 0 gives alpha 0.9 × 255 =
                // 230, a at the look-ahead gives 0.4 × 255 = 102.
                const double q = std::max(0.0, 1 - std::abs(a) / SongPlayer::lookAheadBeats);
                painter.fillRect(rect, withAlpha(colours.accent, int(std::lround((0.4 + 0.5 * q) * 255))));
                pen.draw(keyHint(note.note), left + u / 2, bottom - g / 2, hintSize, colours.background,
                         Align::Center, Baseline::Middle);
            }
        }
    }

    for (size_t i = 0; i < lanes.size(); ++i)
        pen.draw(keyHint(lanes[i]), x0 + double(i) * u + u / 2, H - 5, 10, colours.textDim);

    if (player.inputMode == "lid") {
        // The lid position scaled to a lane and clamped to the lanes: 0.5 with 8 lanes gives lane
        // 4, 1.0 gives 8 and is held to 7.
        const size_t s = std::min(size_t(std::max(0.0, std::floor(player.lidExpression * n))), lanes.size() - 1);
        painter.fillRect(QRectF(x0 + double(s) * u, 0, u, H), withAlpha(colours.accent, 0x30));
        const double xc = x0 + double(s) * u + u / 2;
        // A small triangle pointing at the hit line; antialiasing is on only for it and off again
        // so the rectangles drawn later stay pixel-sharp.
        QPainterPath marker;
        marker.moveTo(xc - 6, H - 22);
        marker.lineTo(xc + 6, H - 22);
        marker.lineTo(xc, H - 30);
        marker.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(marker, colours.accent);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    pen.draw(QStringLiteral("SCORE: %1").arg(player.shownScore()), 8, 18, 14, colours.accent, Align::Left);
    if (player.combo > 1)
        pen.draw(QStringLiteral("%1x COMBO").arg(player.combo), 8, 36, 14, colours.accent, Align::Left);
    pen.draw(QStringLiteral("%1%").arg(player.accuracy(100)), W - 8, 18, 14, colours.accent, Align::Right);
    double line = 36;
    if (player.waitMode()) {
        pen.draw(QStringLiteral("WRONG: %1").arg(player.wrongNotes), W - 8, line, 12, colours.accent, Align::Right);
        line += 16;
    }
    if (player.passNumber() > 0) {
        // The pass being played and the accuracy of the last few.
        QString passes = QStringLiteral("PASS %1").arg(player.passNumber());
        const auto& done = player.passes();
        if (!done.empty()) passes += QStringLiteral(" ");
        // At most the last four finished passes are listed.
        for (size_t i = done.size() > 4 ? done.size() - 4 : 0; i < done.size(); ++i)
            passes += QStringLiteral(" %1%").arg(done[i].accuracy);
        pen.draw(passes, W - 8, line, 12, colours.accent, Align::Right);
    }

    // A wrong-note flash takes the place of the grade flash while it shows.
    if (!drawWrongFlash(player, pen, painter, W, H)) drawGradeFlash(player, pen, colours, painter, W, H);
    // A loop's count-in between passes: the count over the coming notes.
    if (const int k = player.countInNumber(); k > 0 && player.state == SongPlayer::State::Playing)
        pen.draw(QString::number(k), W / 2, H / 2, std::min(0.6 * H, 80.0), withAlpha(colours.accent, 0xb0),
                 Align::Center, Baseline::Middle);
    // The results screen is drawn last so it covers the highway.
    if (player.state == SongPlayer::State::Finished) drawResults(player, pen, colours, painter, W, H);
}

}  // namespace lido::play
