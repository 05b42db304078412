/*
 * Creates the Qt application object and swaps in translation catalogues. A load tries each locale
 * against a list of directories built afresh for that call, and the first file that loads becomes
 * the single active translator.
 */
#include "vexa/vapplication.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

namespace Vexa::Widget {

VApplication::VApplication(int& argc, char** argv) : QApplication(argc, argv) {}

VApplication::~VApplication() = default;

namespace {

// Where a catalogue named "vexa_<locale>.qm" may live: next to the program,
// in the data directories and in Qt's translations directory.
QStringList catalogue_dirs() {
    QStringList dirs;
    dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs << d + QStringLiteral("/vexa/translations");
    dirs << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return dirs;
}

}  // namespace

bool VApplication::loadTranslator(const QList<QLocale>& locales) {
    const QStringList dirs = catalogue_dirs();
    // Locale order outranks directory order: with German before French, a German file in Qt's own
    // directory wins over a French one beside the program.
    for (const QLocale& locale : locales) {
        for (const QString& dir : dirs) {
            auto* t = new QTranslator(this);
            if (t->load(locale, QStringLiteral("vexa"), QStringLiteral("_"), dir)) {
                // The old translator goes only once its replacement has loaded, so a failed call
                // leaves the earlier catalogue installed.
                if (translator_ != nullptr) {
                    removeTranslator(translator_);
                    delete translator_;
                }
                installTranslator(t);
                translator_ = t;
                return true;
            }
            delete t;
        }
    }
    return false;
}

}  // namespace Vexa::Widget
