// Renders the main window, as it looks during an import, into a PNG file for the
// documentation. Run it on the offscreen platform: render_main_window OUTPUT.png

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <iostream>

#include "RunControl.h"
#include "WindowIcon.h"
#include "frmMain.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: render_main_window OUTPUT.png\n";
    return 2;
  }
  QApplication application(argc, argv);

  ktx::importers::RunState state;
  state.DataFolder = "/srv/warehouse/in";
  state.DataFileName = "CLIENT_20071106.csv";
  state.DataFilePath = state.DataFolder + "/" + state.DataFileName;
  ktx::console::RunControl control(state);
  ktx::console::frmMain window(control, [](const std::string&, const std::string&) {});

  // The controls as an import at row 412 of 1,030 shows them.
  const QString caption = "KTX_Dirivu2 (Processing : 412/1030)";
  auto* bar = window.findChild<QProgressBar*>("ProgressBar1");
  bar->setRange(0, 1030);
  bar->setValue(412);
  bar->show();
  window.findChild<QPushButton*>("cmdStop")->setEnabled(true);
  for (const char* name : {"cmdImport", "cmdBrowse"}) window.findChild<QPushButton*>(name)->setEnabled(false);
  window.findChild<QLineEdit*>("txtFileName")->setEnabled(false);
  window.ensurePolished();

  // The client area under a plain caption bar with the window's icon.
  const QPixmap client = window.grab();
  const int captionHeight = 26;
  QPixmap image(client.width() + 2, client.height() + captionHeight + 1);
  image.fill(QColor(0x5a, 0x6e, 0x8c));
  QPainter painter(&image);
  painter.drawPixmap(1, captionHeight, client);
  painter.drawPixmap(6, (captionHeight - 16) / 2, ktx::console::WindowIcon().pixmap(16, 16));
  painter.setPen(Qt::white);
  painter.setFont(window.font());
  painter.drawText(QRect(28, 0, image.width() - 32, captionHeight), Qt::AlignVCenter | Qt::AlignLeft, caption);
  painter.end();

  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::cerr << "render_main_window: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
