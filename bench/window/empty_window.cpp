// The yardstick for start-up and memory: an empty Qt Widgets window of the
// application's size, a QLabel in a QApplication and nothing else.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("empty window"));
    label.resize(1400, 900);
    label.show();
    return app.exec();
}
