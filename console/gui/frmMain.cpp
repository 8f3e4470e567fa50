#include "frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

#include "ConnectDatabase.h"
#include "WindowIcon.h"

namespace ktx::console {

namespace {

// The window's layout in twips (15 to a pixel at 96 dots per inch). Controls marked
// `stretch` widen with the window; those marked `right` keep their distance from its
// right edge.
constexpr int kTwipsPerPixel = 15;
constexpr QSize kClientTwips(8010, 2070);

struct Placement {
  QRect twips;
  bool stretch = false;
  bool right = false;
};

constexpr Placement kLabel1{{240, 270, 1095, 315}};
constexpr Placement kFileName{{1560, 240, 5775, 360}, true};
constexpr Placement kBrowse{{7320, 240, 375, 375}, false, true};
constexpr Placement kProgressBar{{120, 840, 5925, 495}, true};
constexpr Placement kImport{{6240, 840, 1455, 495}, false, true};
// Under Import, right edges aligned, so that it is in view whenever an import runs.
constexpr Placement kStop{{6120, 1455, 1575, 375}, false, true};

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(9.75);
  return font;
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

  chooseFile = [this](const std::string& folder) -> std::optional<std::string> {
    const auto dialog = MakeOpenFileDialog(this, folder);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().constFirst().toStdString();
  };
  showEndOfRun = [this](const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Import File"), QString::fromStdString(text),
                    QMessageBox::Ok, this);
    box.exec();
  };

  Form_Load();

  const double scale = logicalDpiX() / 96.0 / kTwipsPerPixel;
  const QSize client(std::lround(kClientTwips.width() * scale), std::lround(kClientTwips.height() * scale));
  setMinimumSize(client);
  resize(client);
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

frmMain::~frmMain() = default;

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
    Guarded([this] {
      ImportScope scope(*this);
      control_.Activate(*this);
    });
    close();
    return;
  }
  Guarded([this] { control_.Activate(*this); });
  ShowSelection();
}

void frmMain::cmdBrowse_Click() {
  if (importing_) return;
  Guarded([this] { control_.Browse(chooseFile(control_.State().DataFolder)); });
  ShowSelection();
}

void frmMain::txtFileName_Validate() {
  if (importing_ || unloaded_) return;
  Guarded([this] { control_.Edit(txtFileName_->text().toStdString()); });
  ShowSelection();
}

void frmMain::cmdImport_Click() {
  if (importing_ || !control_.ImportEnabled()) return;
  SetProgressRange(0, 100);
  SetProgressValue(0);
  cmdStop_->setEnabled(true);
  ProgressBar1_->show();
  std::string endText;
  {
    ImportScope scope(*this);
    Guarded([this, &endText] { endText = control_.Import(*this); });
  }
  if (closeRequested_) {
    close();
    return;
  }
  if (!endText.empty()) showEndOfRun(endText);
  ProgressBar1_->hide();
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
  const std::pair<QWidget*, Placement> placements[] = {
      {Label1_, kLabel1}, {txtFileName_, kFileName}, {cmdBrowse_, kBrowse},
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

void frmMain::ShowWarning(const std::string& message, const std::string& title) { showWarning(message, title); }

}  // namespace ktx::console
