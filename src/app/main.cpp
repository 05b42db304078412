// Entry point of brisko. Until the application builder lands this shows an
// empty main window so the build and start-up path can be exercised.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("brisko");
    QMainWindow window;
    window.setWindowTitle("brisko");
    window.resize(800, 600);
    window.show();
    return app.exec();
}
