#include "host/HostWindow.h"

#include <QFile>
#include <QIcon>
#include <QVBoxLayout>

#include "host/AppIdentity.h"

namespace lido {

HostWindow::HostWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QString::fromLatin1(AppIdentity::kProductName));
    // Compiled into the executable from the rendered icons; absent in
    // binaries without it (tests), where the platform's default stands.
    const QString icon = QStringLiteral(":/icons/32x32.png");
    if (QFile::exists(icon)) setWindowIcon(QIcon(icon));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    resize(kWidth, kHeight);
}

void HostWindow::setContent(QWidget* content) {
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (content_) layout()->addWidget(content_);
}

}  // namespace lido
