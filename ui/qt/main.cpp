// nec-decoder: the window. Takes no command line of its own and keeps no settings.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/qt/Unit1.h"

namespace {

// Qt aborts with a terse platform-plugin message when there is no display; say what to do.
bool DisplayAvailable(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    // Qt's own -platform argument chooses a platform that needs no display variable.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return true;
        }
    }
    return false;
}

// The desktop entry's icon, in every size it comes in (built in from data/icons).
QIcon AppIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/nec-decoder.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

// The window is Russian whatever the user's locale, so Qt's own texts (the text box's context
// menu) are too. Without Qt's translations installed they stay English; that is all.
void LoadQtRussian(QTranslator& translator) {
    if (translator.load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&translator);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!DisplayAvailable(argc, argv)) {
        std::fputs(
            "nec-decoder: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
            "Run it inside a desktop session, or under a virtual display:\n"
            "    xvfb-run -a nec-decoder\n"
            "or without any display: QT_QPA_PLATFORM=offscreen nec-decoder\n",
            stderr);
        return 1;
    }
    const QApplication app(argc, argv);
    QTranslator qtRussian;
    LoadQtRussian(qtRussian);
    QApplication::setWindowIcon(AppIcon());
    // Lets a Wayland desktop match the window to nec-decoder.desktop, for its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("nec-decoder"));
    CreateForm1();
    Form1->show();
    // Closing the window ends the loop; how the program then ends: nec::ui::DestroyForm.
    const int status = QApplication::exec();
    DestroyForm1();
    return status;
}
