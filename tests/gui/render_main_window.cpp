// Renders the main window, as it looks during an import, and the end-of-run box with its
// report into PNG files for the documentation. Run it on the offscreen platform:
//   render_main_window WINDOW.png END_BOX.png

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "console/RunControl.h"
#include "importers/RunCounts.h"
#include "console/RunReport.h"
#include "console/gui/WindowIcon.h"
#include "console/gui/frmMain.h"

namespace {

// `widget` under a plain caption bar with the window's icon and `caption`.
QPixmap Framed(QWidget& widget, const QString& caption) {
  const QPixmap client = widget.grab();
  const int captionHeight = 26;
  QPixmap image(client.width() + 2, client.height() + captionHeight + 1);
  image.fill(QColor(0x5a, 0x6e, 0x8c));
  QPainter painter(&image);
  painter.drawPixmap(1, captionHeight, client);
  painter.drawPixmap(6, (captionHeight - 16) / 2, ktx::console::WindowIcon().pixmap(16, 16));
  painter.setPen(Qt::white);
  painter.setFont(widget.font());
  painter.drawText(QRect(28, 0, image.width() - 32, captionHeight), Qt::AlignVCenter | Qt::AlignLeft, caption);
  painter.end();
  return image;
}

bool Save(const QPixmap& image, const char* path) {
  if (image.save(QString::fromLocal8Bit(path), "PNG")) return true;
  std::cerr << "render_main_window: cannot write " << path << "\n";
  return false;
}

// The run the end box reports: 1,030 rows, some refused and a few failed.
ktx::importers::RunCounts ExampleRun() {
  using ktx::importers::RowResult;
  ktx::importers::RunTally tally;
  const std::uint64_t unknown[] = {17, 204, 388, 391, 402, 517, 640, 641, 642, 811, 1002};
  const std::uint64_t negative[] = {52, 53, 900, 1017};
  const std::uint64_t overflow[] = {733, 734, 735};
  for (std::uint64_t row = 2; row <= 1031; ++row) {
    const auto in = [row](const auto& rows) { return std::find(std::begin(rows), std::end(rows), row) != std::end(rows); };
    if (in(unknown))
      tally.Record(row, RowResult::Refused, "Unknown client code");
    else if (in(negative))
      tally.Record(row, RowResult::Refused, "Negative quantity");
    else if (in(overflow))
      tally.Record(row, RowResult::Failed, "Arithmetic overflow error converting numeric to data type numeric.");
    else
      tally.Record(row, RowResult::Accepted, "Inserted");
  }
  return tally.Counts(std::chrono::milliseconds(41300));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: render_main_window WINDOW.png END_BOX.png\n";
    return 2;
  }
  QApplication application(argc, argv);

  ktx::importers::RunState state;
  state.DataFolder = "/srv/warehouse/in";
  state.DataFileName = "CLIENT_20071106.csv";
  state.DataFilePath = state.DataFolder + "/" + state.DataFileName;
  ktx::console::RunControl control(state);
  ktx::console::frmMain window(control, [](const std::string&, const std::string&) {});

  // The controls as an import at row 412 of 1,030 shows them, under the line that a
  // file with a mistyped heading shows.
  ktx::importers::MappingReport mapping;
  mapping.procedure = "KI_UPLOAD_CLIENT";
  mapping.entries = {{"CLIENT_CODE", "", ktx::importers::ColumnRole::Data, false, "@client_code", ""},
                     {"CLEINT_NAME", "", ktx::importers::ColumnRole::Data, false, "", ""},
                     {"MAKER", "", ktx::importers::ColumnRole::Data, false, "@maker", ""},
                     {"KI_SQLSTATUS", "", ktx::importers::ColumnRole::Status, true, "", ""}};
  mapping.nullParameters = {"@client_name"};
  window.ShowMappingLine(ktx::console::MappingSummary(mapping), "", !ktx::console::UnusedColumns(mapping).empty());
  const QString caption = "KTX_Dirivu2 (Processing : 412/1030)";
  auto* bar = window.findChild<QProgressBar*>("ProgressBar1");
  bar->setRange(0, 1030);
  bar->setValue(412);
  bar->show();
  window.findChild<QPushButton*>("cmdStop")->setEnabled(true);
  for (const char* name : {"cmdImport", "cmdBrowse"}) window.findChild<QPushButton*>(name)->setEnabled(false);
  window.findChild<QLineEdit*>("txtFileName")->setEnabled(false);
  window.ensurePolished();
  if (!Save(Framed(window, caption), argv[1])) return 1;

  // The window's own end box, taken while it is up.
  bool saved = false;
  QTimer grab;
  QObject::connect(&grab, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isVisible()) return;
    grab.stop();
    saved = Save(Framed(*box, box->windowTitle()), argv[2]);
    box->close();
  });
  grab.start(50);
  window.showEndOfRun(ktx::console::kDoneMessage, ktx::console::RunDetail(ExampleRun()));
  return saved ? 0 : 1;
}
