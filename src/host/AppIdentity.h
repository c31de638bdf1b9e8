#pragma once

class QCoreApplication;

namespace lido {

// Who the application says it is, fixed at build time.
struct AppIdentity {
    static const char* const kProductName;   // "Lidophone"
    static const char* const kVersion;       // the project's release
    static const char* const kDescription;   // "Lidophone desktop application"
    static const char* const kIdentifier;    // reverse-domain application id, also the desktop entry's name
    static const char* const kExecutableName;
};

// Sets the identity on the application object: name, version, the
// organisation domain behind the identifier, the desktop entry, and the
// description and identifier as the properties "applicationDescription" and
// "applicationIdentifier".
void applyIdentity(QCoreApplication& app);

}  // namespace lido
