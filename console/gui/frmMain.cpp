#include "console/gui/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

#include "database/ConnectDatabase.h"
#include "console/gui/ConsoleRelay.h"
#include "console/RunReport.h"
#include "console/gui/WindowIcon.h"

namespace ktx::console {

namespace {

// The window's layout in twips (15 to a pixel at 96 dots per inch). Controls marked
// `stretch` widen with the window; those marked `right` keep their distance from its
// right edge.
constexpr int kTwipsPerPixel = 15;
constexpr QSize kClientTwips(8010, 2490);

struct Placement {
  QRect twips;
  bool stretch = false;
  bool right = false;
};

constexpr Placement kLabel1{{240, 270, 1095, 315}};
constexpr Placement kFileName{{1560, 240, 5775, 360}, true};
constexpr Placement kBrowse{{7320, 240, 375, 375}, false, true};
// Under the file box, across the window: what the selection feeds, or why it does not
// resolve, in up to two lines, after a warning icon when something is amiss (the text
// then starts after the icon).
constexpr Placement kMappingIcon{{240, 675, 240, 240}};
constexpr Placement kMapping{{240, 645, 7455, 510}, true};
constexpr int kMappingIndent = 300;
// The mapping line's text when it warns: a dark amber that reads well on light grey.
const QColor kWarningText(0x9c, 0x3d, 0x00);
constexpr Placement kProgressBar{{120, 1260, 5925, 495}, true};
constexpr Placement kImport{{6240, 1260, 1455, 495}, false, true};
// Under Import, right edges aligned, so that it is in view whenever an import runs.
constexpr Placement kStop{{6120, 1875, 1575, 375}, false, true};

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(9.75);
  return font;
}

// The console of a mapping read: keeps what the importer would have shown.
class CollectingConsole : public importers::ImportConsole {
 public:
  void SetCaption(const std::string&) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressValue(int) override {}
  void ProcessEvents() override {}
  bool StopRequested() const override { return false; }
  void ShowWarning(const std::string& message, const std::string&) override {
    if (warning.empty()) warning = message;
  }
  std::string warning;
};

// The program's texts break lines as CR LF; Qt's as LF.
QString Lines(const std::string& text) {
  QString lines = QString::fromStdString(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return lines;
}

// The local file a drag carries: one URL of a file that is not a folder.
std::optional<std::string> DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl& url = data->urls().constFirst();
  if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()) return std::nullopt;
  return url.toLocalFile().toStdString();
}

}  // namespace

std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* parent, const std::string& folder) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString(), QString::fromStdString(folder));
  // A platform dialog may match name filters by letter case; Qt's own does not.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters({
      QStringLiteral("Supported Files (*.xls *.xlsx *.csv *.txt)"),
      QStringLiteral("Excel Files (*.xls *.xlsx)"),
      QStringLiteral("CSV Files (*.csv)"),
      QStringLiteral("TXT Files (*.txt)"),
      QStringLiteral("All Files (*)"),
  });
  return dialog;
}

// While an import runs: Import, "..." and the file box are disabled, so that no second
// import and no new selection can start from the events the importer lets through.
class frmMain::ImportScope {
 public:
  explicit ImportScope(frmMain& window) : window_(window) {
    window_.importing_ = true;
    for (QWidget* control : std::initializer_list<QWidget*>{window_.cmdImport_, window_.cmdBrowse_, window_.txtFileName_})
      control->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
  }
  ~ImportScope() {
    QApplication::restoreOverrideCursor();
    window_.importing_ = false;
    window_.cmdBrowse_->setEnabled(true);
    window_.txtFileName_->setEnabled(true);
    window_.ShowSelection();
  }
  ImportScope(const ImportScope&) = delete;
  ImportScope& operator=(const ImportScope&) = delete;

 private:
  frmMain& window_;
};

frmMain::frmMain(RunControl& control, WarningFn warning, QWidget* parent)
    : QWidget(parent),
      showWarning(std::move(warning)),
      control_(control),
      Label1_(new QLabel(QStringLiteral("File Name"), this)),
      txtFileName_(new QLineEdit(this)),
      imgMapping_(new QLabel(this)),
      lblMapping_(new QLabel(this)),
      cmdBrowse_(new QPushButton(QStringLiteral("..."), this)),
      ProgressBar1_(new QProgressBar(this)),
      cmdImport_(new QPushButton(QStringLiteral("Import"), this)),
      cmdStop_(new QPushButton(QStringLiteral("Stop"), this)) {
  setWindowTitle(QString::fromUtf8(importers::kApplicationTitle));
  setWindowIcon(WindowIcon());
  setFont(WindowFont());

  Label1_->setObjectName("Label1");
  Label1_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  txtFileName_->setObjectName("txtFileName");
  // A file dropped on the box selects it, as one dropped anywhere on the window does.
  txtFileName_->setAcceptDrops(false);
  imgMapping_->setObjectName("imgMapping");
  imgMapping_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  imgMapping_->setAlignment(Qt::AlignCenter);
  imgMapping_->hide();
  lblMapping_->setObjectName("lblMapping");
  lblMapping_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblMapping_->setTextFormat(Qt::PlainText);
  lblMapping_->setWordWrap(true);
  cmdBrowse_->setObjectName("cmdBrowse");
  ProgressBar1_->setObjectName("ProgressBar1");
  ProgressBar1_->setTextVisible(false);
  cmdImport_->setObjectName("cmdImport");
  cmdStop_->setObjectName("cmdStop");

  setTabOrder(cmdImport_, cmdBrowse_);
  setTabOrder(cmdBrowse_, ProgressBar1_);
  setTabOrder(ProgressBar1_, cmdStop_);
  setTabOrder(cmdStop_, txtFileName_);

  connect(cmdBrowse_, &QPushButton::clicked, this, &frmMain::cmdBrowse_Click);
  connect(cmdImport_, &QPushButton::clicked, this, &frmMain::cmdImport_Click);
  connect(cmdStop_, &QPushButton::clicked, this, &frmMain::cmdStop_Click);
  txtFileName_->installEventFilter(this);
  setAcceptDrops(true);

  chooseFile = [this](const std::string& folder) -> std::optional<std::string> {
    const auto dialog = MakeOpenFileDialog(this, folder);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().constFirst().toStdString();
  };
  showEndOfRun = [this](const std::string& text, const std::string& detail) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Import File"), QString::fromStdString(text),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QString::fromStdString(detail));
    if (!detail.empty()) {
      // Wide enough for the counts on one line; the box wraps what is wider.
      auto* grid = qobject_cast<QGridLayout*>(box.layout());
      const int width = box.fontMetrics().horizontalAdvance(QString::fromStdString(detail.substr(0, detail.find('\n'))));
      if (grid) grid->addItem(new QSpacerItem(width + 40, 0), grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
  };

  Form_Load();

  const double scale = logicalDpiX() / 96.0 / kTwipsPerPixel;
  const QSize client(std::lround(kClientTwips.width() * scale), std::lround(kClientTwips.height() * scale));
  setMinimumSize(client);
  resize(client);
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

frmMain::~frmMain() {
  if (!worker_) return;
  // Only a window destroyed in the middle of an import (the program never does): the
  // import stops after its current row; its calls meanwhile are answered without boxes.
  destroying_ = true;
  control_.Stop();
  worker_->disconnect(this);
  while (!worker_->wait(QDeadlineTimer(20))) QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  relay_.reset();
  worker_.reset();
  importScope_.reset();
}

int frmMain::ExitStatus() const { return control_.State().Unattended ? control_.RunResult() : 0; }

void frmMain::Form_Load() {
  ProgressBar1_->hide();
  cmdStop_->setEnabled(false);
  ShowSelection();
}

void frmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (activated_) return;
  activated_ = true;
  // The focus starts on the first control of the tab order that can take it.
  for (QWidget* control : std::initializer_list<QWidget*>{cmdImport_, cmdBrowse_, cmdStop_, txtFileName_}) {
    if (control->isEnabled()) {
      control->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
  // The first activation comes once the window is on the screen.
  QTimer::singleShot(0, this, &frmMain::Form_Activate);
}

void frmMain::Form_Activate() {
  if (unloaded_) return;
  if (control_.State().Unattended) {
    // The resolution and the import both run on the import's thread; the window closes
    // when they are done.
    StartImport([this](importers::ImportConsole& console) {
      control_.Activate(console);
      return std::string();
    });
    return;
  }
  Guarded([this] { control_.Activate(*this); });
  ShowSelection();
  ShowMapping();
}

void frmMain::cmdBrowse_Click() {
  if (importing_) return;
  std::optional<std::string> chosen;
  Guarded([this, &chosen] { chosen = chooseFile(control_.State().DataFolder); });
  TakeFile(chosen);
}

void frmMain::TakeFile(const std::optional<std::string>& chosenPath) {
  Guarded([this, &chosenPath] { control_.Browse(chosenPath); });
  ShowSelection();
  ShowMapping();
}

void frmMain::txtFileName_Validate() {
  if (importing_ || unloaded_) return;
  Guarded([this] { control_.Edit(txtFileName_->text().toStdString()); });
  ShowSelection();
  ShowMapping();
}

void frmMain::cmdImport_Click() {
  if (importing_ || !control_.ImportEnabled()) return;
  SetProgressRange(0, 100);
  SetProgressValue(0);
  control_.ClearStop();
  cmdStop_->setEnabled(true);
  ProgressBar1_->show();
  StartImport([this](importers::ImportConsole& console) { return control_.Import(console); });
}

void frmMain::StartImport(std::function<std::string(importers::ImportConsole&)> work) {
  importScope_ = std::make_unique<ImportScope>(*this);
  workResult_.clear();
  workError_.reset();
  importers::ImportConsole& window = *this;
  relay_ = std::make_unique<ConsoleRelay>(*this, window);
  // Until ImportFinished only the import's thread uses the database connection: the
  // controls that would resolve a selection are disabled meanwhile.
  worker_.reset(QThread::create([this, work = std::move(work)] {
    try {
      workResult_ = work(*relay_);
    } catch (const std::exception& e) {
      workError_ = e.what();
    }
  }));
  worker_->setObjectName(QStringLiteral("import"));
  connect(worker_.get(), &QThread::finished, this, &frmMain::ImportFinished);
  worker_->start();
}

void frmMain::ImportFinished() {
  if (!worker_) return;
  worker_->wait();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);  // the last caption and progress
  relay_.reset();
  worker_.reset();
  if (workError_) showWarning(*workError_, "Import");
  importScope_.reset();
  if (control_.State().Unattended || closeRequested_) {
    close();
    return;
  }
  if (!workResult_.empty()) {
    const auto& counts = control_.LastRun();
    showEndOfRun(workResult_, counts ? RunDetail(*counts) : std::string());
  }
  ProgressBar1_->hide();
  emit importEnded();
}

void frmMain::cmdStop_Click() {
  control_.Stop();
  cmdStop_->setEnabled(false);
}

void frmMain::closeEvent(QCloseEvent* event) {
  if (importing_) {
    // The importer stops after its current row and finishes its files; the window
    // closes when it returns.
    closeRequested_ = true;
    cmdStop_Click();
    event->ignore();
    return;
  }
  Form_Unload();
  event->accept();
}

void frmMain::Form_Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  db::CloseDatabase(control_.State().objConnection);
  emit unloaded();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtFileName_ && event->type() == QEvent::FocusOut) {
    // Leaving the box for another control of this window; not when the whole window
    // loses the focus or a popup menu opens.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) txtFileName_Validate();
  }
  return QWidget::eventFilter(watched, event);
}

void frmMain::ShowSelection() {
  const Selection& selection = control_.CurrentSelection();
  const QString text = QString::fromStdString(selection.Text);
  if (txtFileName_->text() != text) txtFileName_->setText(text);
  txtFileName_->setToolTip(QString::fromStdString(selection.ToolTip));
  cmdImport_->setEnabled(control_.ImportEnabled() && !importing_);
}

void frmMain::ShowMapping() {
  if (control_.State().Unattended) return;
  const Selection& selection = control_.CurrentSelection();
  if (const ResolveStatus status = control_.LastResolution(); status != kResolved) {
    auto message = ResolutionMessage(status, selection.Tag, selection.Text);
    if (!message) return ShowMappingLine("", "", false);
    const std::string line = message->substr(0, message->find('\r'));
    if (!control_.ResolveError().empty()) *message += "\r\n\r\n" + control_.ResolveError();
    return ShowMappingLine(line, *message, true);
  }
  // Reads the headings (or the field definitions) only; nothing goes to the database.
  CollectingConsole quiet;
  importers::MappingReport report;
  std::optional<int> result;
  try {
    result = control_.ReadMapping(quiet, report);
  } catch (const std::exception& e) {
    result = -1;
    quiet.warning = e.what();
  }
  if (!result)
    return ShowMappingLine(control_.Job().UploadProcedureName + ": nothing is imported from a ." +
                               UpperExtension(selection.Tag) + " file",
                           "", true);
  if (*result != 0) return ShowMappingLine(quiet.warning.substr(0, quiet.warning.find('\r')), quiet.warning, true);
  std::string tip;
  for (const auto& line : MappingLines(selection.Text, control_.State().UserID, report))
    tip += (tip.empty() ? "" : "\n") + line;
  ShowMappingLine(MappingSummary(report), tip, !UnusedColumns(report).empty());
}

void frmMain::ShowMappingLine(const std::string& line, const std::string& tip, bool warns) {
  lblMapping_->setText(Lines(line));
  // A tip that only repeats the line says nothing more.
  const QString tipText = tip == line ? QString() : Lines(tip);
  lblMapping_->setToolTip(tipText);
  imgMapping_->setToolTip(tipText);
  imgMapping_->setVisible(warns);
  QPalette palette = lblMapping_->palette();
  palette.setColor(QPalette::WindowText, warns ? kWarningText : this->palette().color(QPalette::WindowText));
  lblMapping_->setPalette(palette);
  PlaceControls();
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (!importing_ && !unloaded_ && DraggedFile(event->mimeData())) event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent* event) {
  const auto path = DraggedFile(event->mimeData());
  if (importing_ || unloaded_ || !path) return;
  event->acceptProposedAction();
  TakeFile(path);
}

void frmMain::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    showWarning(e.what(), "Import");
  }
}

void frmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void frmMain::PlaceControls() {
  const double scale = logicalDpiX() / 96.0 / kTwipsPerPixel;
  const auto pixels = [scale](int twips) { return static_cast<int>(std::lround(twips * scale)); };
  const int extra = std::max(0, width() - pixels(kClientTwips.width()));
  Placement mapping = kMapping;
  if (!imgMapping_->isHidden()) mapping.twips.adjust(kMappingIndent, 0, 0, 0);
  const std::pair<QWidget*, Placement> placements[] = {
      {Label1_, kLabel1}, {txtFileName_, kFileName}, {cmdBrowse_, kBrowse},
      {imgMapping_, kMappingIcon}, {lblMapping_, mapping},
      {ProgressBar1_, kProgressBar}, {cmdImport_, kImport}, {cmdStop_, kStop},
  };
  for (const auto& [control, place] : placements) {
    const QRect& t = place.twips;
    control->setGeometry(pixels(t.x()) + (place.right ? extra : 0), pixels(t.y()),
                         pixels(t.width()) + (place.stretch ? extra : 0), pixels(t.height()));
  }
}

void frmMain::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void frmMain::SetProgressRange(int minimum, int maximum) {
  progressMaximum_ = maximum;
  // An empty range would turn the bar into a busy indicator; it shows as an empty bar.
  ProgressBar1_->setRange(minimum, std::max(maximum, minimum + 1));
}

void frmMain::SetProgressValue(int value) {
  if (value > progressMaximum_) return;  // the bar stays where it is
  ProgressBar1_->setValue(value);
}

void frmMain::ProcessEvents() { QCoreApplication::processEvents(); }

bool frmMain::StopRequested() const { return control_.AbortRequested(); }

void frmMain::ShowWarning(const std::string& message, const std::string& title) {
  if (destroying_) return;
  showWarning(message, title);
}

}  // namespace ktx::console
