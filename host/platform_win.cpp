// The platform layer on Windows: the C runtime's environment and folder calls,
// the system menu's About entry through a subclassed window procedure, a Yes/No
// message box and the shell's "open" verb for web pages.
#ifdef _WIN32
#include "host/platform.h"

#include "host/host.h"

#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <cerrno>
#include <cstdlib>
#include <direct.h>
#include <shellapi.h>
#include <string>

namespace {

constexpr UINT_PTR ABOUT_COMMAND_ID = 16;

WNDPROC prev_wndproc = nullptr;

HWND native_window(SDL_Window *window) {
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
    return info.info.win.window;
}

std::wstring widen(const char *utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(size_t(n - 1));
    return out;
}

} // namespace

// The subclass procedure: our About command opens the box, everything else
// goes to the procedure SDL installed.
LRESULT CALLBACK host_wndproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == ABOUT_COMMAND_ID) {
        host_about_box(host_window());
        return 0;
    }
    return CallWindowProcW(prev_wndproc, hwnd, msg, wparam, lparam);
}

int plat_setenv(const char *name, const char *value) {
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

int plat_mkdir(const char *path) {
    if (_mkdir(path) == 0 || errno == EEXIST) return 0;
    return -1;
}

int plat_add_about_menu(SDL_Window *window) {
    HWND hwnd = native_window(window);
    if (!hwnd) return -1;
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (!menu) return -1;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, ABOUT_COMMAND_ID, L"About Morvo Vask\u2026");
    prev_wndproc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&host_wndproc)));
    return 0;
}

int plat_yes_no_box(SDL_Window *parent, const char *caption, const char *body) {
    std::wstring wcaption = widen(caption), wbody = widen(body);
    int r = MessageBoxW(native_window(parent), wbody.c_str(), wcaption.c_str(),
                        MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2);
    return r == IDYES ? 1 : 0;
}

int plat_open_url(const char *url) {
    std::wstring wurl = widen(url);
    HINSTANCE r = ShellExecuteW(nullptr, L"open", wurl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(r) > 32 ? 0 : -1;
}

char *plat_window_title(SDL_Window *window, char *out, size_t size) {
    if (size == 0) return out;
    out[0] = '\0';
    HWND hwnd = native_window(window);
    if (!hwnd) return out;
    wchar_t title[65];
    int n = GetWindowTextW(hwnd, title, 65);
    if (n <= 0) return out;
    int len = WideCharToMultiByte(CP_UTF8, 0, title, n, out, int(size - 1), nullptr, nullptr);
    out[len > 0 ? len : 0] = '\0';
    return out;
}
#endif
