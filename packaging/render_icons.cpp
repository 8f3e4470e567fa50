// Writes the main window's icon as PNG files for the desktop's icon theme:
//   render_icons FOLDER SIZE...   ->  FOLDER/<SIZE>x<SIZE>/apps/ktx-import.png
// Run it on the offscreen platform (QT_QPA_PLATFORM=offscreen); it needs no display.

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QString>

#include <iostream>

#include "console/gui/WindowIcon.h"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::cerr << "usage: render_icons FOLDER SIZE...\n";
    return 2;
  }
  QGuiApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    bool isNumber = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&isNumber);
    if (!isNumber || size < 1 || size > 1024) {
      std::cerr << "render_icons: not an icon size: " << argv[i] << "\n";
      return 2;
    }
    const QString appsFolder = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    const QString file = appsFolder + QStringLiteral("/ktx-import.png");
    if (!QDir().mkpath(appsFolder) || !ktx::console::WindowIconPixmap(size).save(file, "PNG")) {
      std::cerr << "render_icons: cannot write " << file.toStdString() << "\n";
      return 1;
    }
  }
  return 0;
}
