// KTX_Import: imports warehouse data files into the warehouse database.
// The entry point only picks the run's surroundings and hands over to start-up.

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "startup/CommandLine.h"
#include "app/InteractiveStartupUi.h"
#include "xls/LibraryMessages.h"
#include "startup/Main.h"
#include "startup/PasswordSource.h"
#include "app/UnattendedRun.h"

namespace {

// The exit code of an unattended run that an unexpected error ended.
constexpr int kInternalError = -35;

// The text ends mid-sentence because --help appends the settings file path resolved from the
// executable, then a newline.
constexpr const char* kUsage =
    "Usage: KTX_Import [DATA_FILE [USER_ID [PASSWORD | -]]]\n"
    "       KTX_Import [--summary | --check] DATA_FILE USER_ID PASSWORD | -\n"
    "       KTX_Import [--summary | --check] --password-file FILE DATA_FILE USER_ID\n"
    "       KTX_Import /DEBUG\n"
    "       KTX_Import --help | --version\n"
    "\n"
    "Imports one warehouse data file (.xls, .xlsx, .csv or fixed-width .txt) into the\n"
    "warehouse database through the upload procedure that the file name's prefix selects.\n"
    "\n"
    "With a password the run is unattended: no window opens, messages go to standard\n"
    "error, and the exit status tells the outcome. Without one the sign-in dialog opens\n"
    "(filled with the user ID when one was given), then the main window; without a\n"
    "display such a run ends at once with status 1. /DEBUG signs in as the program's\n"
    "built-in test operator, without the dialog. User ID and password are upper-cased.\n"
    "\n"
    "The password's argument is blanked in the process's command line at once; to keep it\n"
    "off the command line altogether:\n"
    "  -                      as PASSWORD: read the password from the first line of\n"
    "                         standard input (a password that is \"-\" itself needs this\n"
    "                         or --password-file)\n"
    "  --password-file FILE   read the password from the first line of FILE (also\n"
    "                         --password-file=FILE, anywhere among the arguments); a FILE\n"
    "                         that its group or others may read is refused\n"
    "A password that cannot be read this way ends the run at once with -2.\n"
    "A DATA_FILE without a folder is looked for beside the executable, not in the current\n"
    "directory: name files with their folder (./FILE).\n"
    "\n"
    "An unattended run prints nothing when every row was accepted. Otherwise it ends\n"
    "with a summary line on standard error (rows read, accepted, refused, failed, not\n"
    "sent, time taken) and the messages of the rows not accepted, most frequent first,\n"
    "with their first row numbers. When standard error is a terminal, a progress line\n"
    "shows the rows done and the rate.\n"
    "  --summary  print the summary line also when every row was accepted\n"
    "  --check    sign in, resolve the file and read its headings (or field\n"
    "             definitions), then print on standard output which parameter each\n"
    "             column feeds, the columns that feed none, the parameters that get\n"
    "             Null, @maker and the result columns. Sends no row and leaves the file\n"
    "             as it is; exits as the import would before its first row, else 0.\n"
    "\n"
    "Exit codes of an unattended run (the exit status keeps the low 8 bits):\n"
    "    0   (0)  imported, or a resolved file of another type: nothing imported\n"
    "   -1 (255)  the database connection could not be opened\n"
    "   -2 (254)  the sign-in was rejected (also when no user ID was given, or the password\n"
    "             could not be read from standard input or the password file)\n"
    "   -3 (253)  the data file does not exist\n"
    "   -4 (252)  the operator lacks the import right mnuImport\n"
    "  -21 (235)  no file was named\n"
    "  -22 (234)  the file does not exist\n"
    "  -23 (233)  the file name has no prefix\n"
    "  -24 (232)  no upload procedure is known for the prefix\n"
    "  -25 (231)  the procedure has fewer than two parameters, does not exist, or its\n"
    "             parameter list could not be read\n"
    "  -26 (230)  a .txt file has no field definition section\n"
    "  -27 (229)  the configured output directory does not exist and cannot be created\n"
    "  -12 (244)  the worksheet, or the workbook itself, cannot be opened\n"
    "  -13 (243)  the worksheet has no column headings\n"
    "  -31 (225)  the data file could not be opened or read; nothing was changed\n"
    "  -32 (224)  the result file or the workbook could not be written; the data file\n"
    "             was left as it was\n"
    "  -33 (223)  the data file is being imported by another run; nothing was sent\n"
    "  -34 (222)  the import ended early: the database connection was lost or a call did\n"
    "             not answer in time (the row and the reason on standard error; later\n"
    "             rows left as they were)\n"
    "  -35 (221)  an internal error ended the run (one line on standard error says\n"
    "             what); the data file was left as it was\n"
    "Rows that the database refuses do not change the exit code: each row's outcome is\n"
    "written into the file's result columns.\n"
    "\n"
    "Settings are read from KTX_Import.INI in the folder of the executable's real path\n"
    "(see KTX_Import(1)); this executable reads ";

// Prefers /proc/self/exe, which names the real executable behind any symlink; if that cannot be
// read, argv[0] is made absolute against the current directory. If both fail, the result is an
// empty string.
std::string ExecutablePath(const char* argv0) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) path = std::filesystem::absolute(argv0, ec);
  return path.string();
}

// An unattended run's standard error holds the program's own messages only: what Qt
// logs by itself is dropped, except the reason of a fatal error (Qt ends the run then).
void QuietQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Every message type except QtFatalMsg is discarded; the fatal reason is written in the same
  // form as main's internal-error line.
  if (type == QtFatalMsg)
    std::cerr << "KTX_Import: an internal error ended the run: " << message.toStdString() << std::endl;
}

// Any one of the three variables with a non-empty value counts as a display; a variable set to an
// empty string counts as unset.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

// The order matters. Answers that need no password come first, the password is settled before
// parsing, and Qt is touched only once the run is known to need a window.
int main(int argc, char* argv[]) {
  std::vector<std::string> arguments = ktx::startup::TakeArguments(argc, argv);
  // This is resolved before --help is handled, since the help text names the settings file beside
  // the executable's real path.
  const std::string executable = ExecutablePath(argv[0]);
  // --help and --version are honoured only as the sole argument; alongside other arguments they go
  // on to password resolution and parsing.
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::cout << kUsage << ktx::startup::SettingsFilePath(executable) << "\n";
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "KTX_Import " << KTX_VERSION << "\n";
    return 0;
  }

  // Runs before ParseCommandLine, with standard input available for a "-" password. A
  // PasswordError is reported under the title "Login" and ends the run with kInvalidLogin, which
  // the usage text lists as -2.
  try {
    ktx::startup::ResolvePassword(arguments, std::cin);
  } catch (const ktx::startup::PasswordError& e) {
    ktx::app::WriteWarning(e.what(), "Login");
    return ktx::startup::kInvalidLogin;
  }
  const ktx::startup::CommandLine line = ktx::startup::ParseCommandLine(arguments);
  // --summary and --check apply only to unattended runs; asking for them otherwise ends with 1
  // before any window or database work.
  if ((line.Summary || line.Check) && !line.Unattended) {
    std::cerr << "KTX_Import: --summary and --check need the data file, user ID and password (see --help).\n";
    return 1;
  }
  if (line.Unattended) {
    // Both hooks go in before Main, so they cover everything that start-up and the import log from
    // then on.
    qInstallMessageHandler(QuietQtMessage);
    ktx::xls::CaptureAllLibraryMessages();
    // Whatever nothing else handled ends the run here with one line, instead of an
    // abort. The files are RAII-guarded: an unfinished processed copy is removed, and
    // the data file is replaced only by a complete one.
    try {
      // Unlike the window path below, no QApplication is constructed for an unattended run.
      ktx::app::UnattendedStartupUi ui;
      // Main's status is returned as it is; exceptions escaping it become kInternalError, -35,
      // which shows as 221 in the exit status.
      return ktx::startup::Main(arguments, executable, ui);
    } catch (const std::exception& e) {
      std::cerr << "KTX_Import: an internal error ended the run: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "KTX_Import: an internal error ended the run.\n";
    }
    // Reached only after one of the catches, since a normal return from Main leaves inside the
    // try.
    return kInternalError;
  }
  // Checked before QApplication is constructed, so a run with no display variable ends with its
  // own message and status 1 before Qt looks for a platform.
  if (!HasDisplay()) {
    std::cerr << "KTX_Import: no display is available for the window. Give the data file, user ID and password "
                 "on the command line for an unattended run (see --help).\n";
    return 1;
  }
  // QApplication keeps references to argc and argv, which must stay valid for its lifetime; both
  // live for the whole of main.
  QApplication application(argc, argv);
  QApplication::setApplicationName("KTX_Dirivu2");
  QGuiApplication::setDesktopFileName("ktx-import");  // the installed desktop entry and icon
  // Constructed after QApplication, which sets the user's locale; the UI's constructor then puts
  // LC_NUMERIC back to C, and the reverse order would lose that.
  ktx::app::InteractiveStartupUi ui;
  return ktx::startup::Main(arguments, executable, ui);
}
