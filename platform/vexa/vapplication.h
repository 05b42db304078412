#pragma once
// The toolkit's application object: a QApplication that can also load the
// toolkit's own translations. Closing the last window quits, as in Qt.

#include <QApplication>
#include <QList>
#include <QLocale>

class QTranslator;

namespace Vexa::Widget {

class VApplication : public QApplication {
    Q_OBJECT
public:
    // Qt keeps argc and argv for the life of the application: both must
    // outlive it.
    VApplication(int& argc, char** argv);
    ~VApplication() override;

    // Installs the first catalogue found for one of the locales. False when
    // there is none; the toolkit's texts then stay in English.
    bool loadTranslator(const QList<QLocale>& locales);

private:
    QTranslator* translator_ = nullptr;
};

}  // namespace Vexa::Widget
