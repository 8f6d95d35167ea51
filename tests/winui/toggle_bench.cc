// The time of one tick on the root of a large tree in quillgate.exe under
// Wine, from the key to the end of the repaint, as the median of rounds:
//
//   toggle_bench QUILLGATE_EXE [FORMS]   (default 3,000 forms)
//
// The tree is opened through Open File and the picker, as a user opens
// it, so that any build of the window can be timed. Prints the median and
// the goal (at most 100 ms).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/form_builder.h"

namespace fs = std::filesystem;

namespace {

// The ids must equal those the program gives its controls, since GetDlgItem finds them by number.
// The first two are looked up in the main window, the last in the picker.
constexpr int kOpenBtnId = 101;
constexpr int kInputTrvId = 105;
constexpr int kNameEditId = 201;

// Polls about every 20 ms until the condition holds, and gives false once the time is up. The
// steady clock keeps a change of the system time from stretching or cutting the wait.
template <typename Condition>
bool WaitFor(Condition condition, int seconds = 120) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: toggle_bench QUILLGATE_EXE [FORMS]\n");
    return 2;
  }
  const int forms = argc > 2 ? _wtoi(argv[2]) : 3000;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps runs at the same time out of each other's folders.
  const fs::path root = fs::path(temp) / ("quillgate_toggle_" + std::to_string(GetCurrentProcessId()));
  const std::string form = quillgate::testing::BinaryForm(quillgate::testing::ShortString("Left") +
                                                          quillgate::testing::Hex("03 64 00"));
  for (int i = 0; i < forms; ++i) {
    // Integer division puts 30 forms in a folder: form 59 goes to folder1, and 3,000 forms fill
    // folder0 to folder99.
    const fs::path folder = root / ("folder" + std::to_string(i / 30));
    fs::create_directories(folder);
    std::ofstream(folder / ("Form" + std::to_string(i) + ".dfm"), std::ios::binary) << form;
  }

  // The quotes keep a path with spaces as one argument. CreateProcessW may write to the command
  // line, so it needs a mutable buffer.
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, root.wstring().c_str(),
                      &startup, &process)) {
    std::fprintf(stderr, "cannot start the window\n");
    return 1;
  }
  WaitForInputIdle(process.hProcess, 20000);
  HWND main = nullptr;
  WaitFor([&] {
    main = FindWindowW(L"QuillgateMainForm", nullptr);
    return main != nullptr && IsWindowVisible(main);
  });
  // Posted, not sent: a send would return only after the handler does, which could block here for
  // as long as the picker is open.
  PostMessageW(main, WM_COMMAND, MAKEWPARAM(kOpenBtnId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(main, kOpenBtnId)));
  HWND picker = nullptr;
  WaitFor([&] {
    picker = FindWindowW(L"QuillgateSelectDirectory", nullptr);
    return picker != nullptr && IsWindowVisible(picker);
  });
  const std::wstring folder = root.wstring();
  // Sent, so that the text is in place before the posted IDOK is handled.
  SendMessageW(GetDlgItem(picker, kNameEditId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
  PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  const HWND tree = GetDlgItem(main, kInputTrvId);
  // Waits for both a root item and an enabled main window, because input is meant to reach the
  // tree only after the picker is done.
  WaitFor([&] { return SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0) != 0 && IsWindowEnabled(main); });
  const LPARAM top = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, top);

  std::vector<double> times;
  // Each round presses space on the same root item. Nine is odd, so after sorting times[4] is the
  // exact median.
  for (int round = 0; round < 9; ++round) {
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(tree, WM_KEYDOWN, VK_SPACE, 1);
    // Repaints the invalid part now instead of when the queue runs empty, so the painting falls
    // inside the measured time.
    UpdateWindow(tree);
    SendMessageW(tree, WM_NULL, 0, 0);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // Sent after the time is taken, so handling the release is not counted.
    SendMessageW(tree, WM_KEYUP, VK_SPACE, 0xC0000001);
  }
  std::sort(times.begin(), times.end());
  std::printf("tick on the root of %d forms: median %.1f ms (min %.1f, max %.1f; goal: at most 100)\n", forms,
              times[times.size() / 2], times.front(), times.back());

  PostMessageW(main, WM_CLOSE, 0, 0);
  // The process must end before the cleanup, as the tree's root is its working directory and
  // Windows does not remove a directory in use.
  if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::error_code ignored;
  // With an error code the call reports failure without throwing, so leftover files do not change
  // the exit code.
  fs::remove_all(root, ignored);
  return 0;
}
