// Platform support for the tool: UTF-8 paths, process start-up, interrupts and the ANSI code page
// (see platform.h for the method).
//
// Interrupts: the section that must not be cut (InterruptsHeldOff) holds a mutex. The code that
// ends the process on an interrupt runs on a thread of its own and takes that mutex first, for
// good: the process ends between two sections, never inside one.
//   Windows  the console control handler already runs on a thread the system starts; it takes the
//            mutex and hands the event on to the default handler, which ends the process.
//   Linux    the signals are blocked in every thread (the mask is inherited by the threads started
//            later) and one thread waits for them with sigwait; it takes the mutex, restores the
//            default action and raises the signal again, so the exit status says what ended it.
#include "tools/support/platform.h"

#include <cstring>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <csignal>
#endif

namespace tabscatter::tool {

namespace {

std::mutex& HoldOffMutex() {
  static std::mutex mutex;
  return mutex;
}

// Takes the mutex and never gives it back: no section starts after an interrupt.
void WaitForHeldOffSection() { HoldOffMutex().lock(); }

#ifdef _WIN32

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      WaitForHeldOffSection();
      return FALSE;  // the default handler ends the process
    default:
      return FALSE;
  }
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The ANSI code page of the system, which hosts run in. GetACP() would answer UTF-8 here: the
// tool's manifest changes the code page of this process only.
UINT SystemAnsiCodePage() {
  wchar_t text[8] = {};
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, text, 8) == 0)
    return CP_ACP;
  const UINT code_page = static_cast<UINT>(wcstoul(text, nullptr, 10));
  return code_page == 0 ? CP_ACP : code_page;
}

#else

void WaitForSignals(sigset_t signals) {
  int signal_number = 0;
  if (sigwait(&signals, &signal_number) != 0) return;
  WaitForHeldOffSection();
  std::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  std::raise(signal_number);
}

#endif

}  // namespace

std::string PrepareProcess(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  if (GetACP() != CP_UTF8) {
    for (int i = 1; i < argc; ++i) {
      for (const char* c = argv[i]; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) >= 0x80) {
          return "this Windows does not run the tool in UTF-8 (Windows 10 version 1903 or later "
                 "does); use paths of ASCII characters only";
        }
      }
    }
  }
#else
  (void)argc;
  (void)argv;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0) {
    std::thread(WaitForSignals, signals).detach();
  }
#endif
  return {};
}

InterruptsHeldOff::InterruptsHeldOff() : lock_(HoldOffMutex()) {}
InterruptsHeldOff::~InterruptsHeldOff() = default;

std::string AnsiCodePageProblem(const std::string& directory) {
#ifdef _WIN32
  const std::wstring wide = WideFromUtf8(directory);
  if (wide.empty()) return {};
  const UINT code_page = SystemAnsiCodePage();
  if (code_page == CP_UTF8) return {};  // a system set to UTF-8 passes every name
  BOOL used_default = FALSE;
  // No best-fit mapping: "ä" must not quietly become "a" and name another directory.
  const int length =
      WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(),
                          static_cast<int>(wide.size()), nullptr, 0, nullptr, &used_default);
  if (length > 0 && !used_default) return {};
  return "the directory name has characters outside this Windows' ANSI code page " +
         std::to_string(code_page) +
         ", in which a host passes it to the library: the library cannot open this set here";
#else
  (void)directory;
  return {};
#endif
}

}  // namespace tabscatter::tool
