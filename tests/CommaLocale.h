#pragma once

#include <clocale>
#include <cstdio>
#include <locale>
#include <string>

#if __has_include(<QLocale>)
#include <QLocale>
#define LIDO_TEST_HAS_QLOCALE 1
#endif

namespace lido::test {

// Puts the whole process in a locale that writes decimals with a comma, as a
// German desktop does: the C library (printf, strtod, std::to_string), the
// C++ global locale (streams) and Qt's default locale. Everything goes back
// when it leaves scope. `active` is false when the machine lacks the locale
// (scripts/install-deps.sh generates it).
class CommaLocale {
public:
    static constexpr const char* kName = "de_DE.UTF-8";

    CommaLocale() {
        if (const char* c = std::setlocale(LC_ALL, nullptr)) previousC_ = c;
        if (!std::setlocale(LC_ALL, kName)) return;
        try {
            previousCpp_ = std::locale::global(std::locale(kName));
        } catch (const std::exception&) {
            std::setlocale(LC_ALL, previousC_.c_str());
            return;
        }
#ifdef LIDO_TEST_HAS_QLOCALE
        previousQt_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
#endif
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        active = std::string(text) == "0,5";
    }

    ~CommaLocale() {
        std::setlocale(LC_ALL, previousC_.c_str());
        std::locale::global(previousCpp_);
#ifdef LIDO_TEST_HAS_QLOCALE
        QLocale::setDefault(previousQt_);
#endif
    }

    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active = false;

private:
    std::string previousC_ = "C";
    std::locale previousCpp_ = std::locale::classic();
#ifdef LIDO_TEST_HAS_QLOCALE
    QLocale previousQt_;
#endif
};

}  // namespace lido::test
