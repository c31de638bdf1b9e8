/*
 * Defines the identity constants, three of them from build-time macros, and sets them on the
 * running Qt application object.
 */
#include "host/AppIdentity.h"

#include <QGuiApplication>

namespace lido {

const char* const AppIdentity::kProductName = "Lidophone";
const char* const AppIdentity::kVersion = LIDO_VERSION;
const char* const AppIdentity::kDescription = LIDO_DESCRIPTION;
const char* const AppIdentity::kIdentifier = LIDO_APP_ID;
const char* const AppIdentity::kExecutableName = "lidophone";

void applyIdentity(QCoreApplication& app) {
    QCoreApplication::setApplicationName(AppIdentity::kProductName);
    QCoreApplication::setApplicationVersion(AppIdentity::kVersion);
    // The organisation places Qt's own per-application folders; the stored
    // settings name their file themselves (~/.config/lidophone/lidophone.conf).
    QCoreApplication::setOrganizationName(AppIdentity::kProductName);
    QCoreApplication::setOrganizationDomain("lidophone.org");
    // The desktop file name is a QGuiApplication setting. A plain QCoreApplication skips it and
    // keeps every other setting.
    if (qobject_cast<QGuiApplication*>(&app))
        QGuiApplication::setDesktopFileName(AppIdentity::kIdentifier);
    // Dynamic properties, which any code holding the application object can read back by name
    // through property().
    app.setProperty("applicationDescription", AppIdentity::kDescription);
    app.setProperty("applicationIdentifier", AppIdentity::kIdentifier);
}

}  // namespace lido
