// quillgate.exe: the window on the Windows API.
#include "winui/win_app.h"

#include "winui/main_form.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace quillgate::winui;
  try {
    SetUpApplication(instance);
    TMainForm form;
    return form.Run();
  } catch (...) {
    ReportCurrentException();
    return 1;
  }
}
