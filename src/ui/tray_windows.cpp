// The tray on Windows: this program's own small notification-area facility.
// A hidden window on the main thread owns the icon (Shell_NotifyIconW), the
// popup menu and the menu's tooltips; the shared refresh task posts the looks
// to it and takes the menu clicks from it.
#include "base/win.h"

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <thread>

#include "settings/logging.h"
#include "ui/desktop.h"
#include "ui/tray.h"

namespace navo {
namespace {

constexpr UINT kIconMessage = WM_APP + 1;  // the icon's mouse and key events
constexpr UINT kApplyLook = WM_APP + 2;    // lParam: a Look the window takes over
constexpr UINT kCloseTray = WM_APP + 3;
constexpr UINT kIconId = 1;
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMs = 2000;

enum MenuItem : UINT { kOpenItem = 1, kQuitItem = 2 };

struct MenuEntry {
  MenuItem id;
  const wchar_t* title;
  const wchar_t* tooltip;
};
const MenuEntry kMenu[] = {
    {kOpenItem, L"Open Navo Print", L"Show status and settings"},
    {kQuitItem, L"Quit", L"Stop printing labels until next sign-in"},
};

// The tooltip class of the common controls (version 6, as the manifest
// asks). Loads comctl32 the first time.
void loadCommonControls() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
}

// At most `limit` UTF-16 units, never half of a surrogate pair.
std::wstring fitted(std::wstring text, std::size_t limit) {
  if (text.size() <= limit) return text;
  text.resize(limit);
  if (IS_HIGH_SURROGATE(text.back())) text.pop_back();
  return text;
}

struct Look {
  std::string key;
  std::string tooltip;
};

class Tray : public TrayView {
 public:
  Tray(std::string pageAddress, TrayInbox& inbox, std::function<void()> quit, std::function<void()> stop)
      : page_(std::move(pageAddress)), inbox_(inbox), quit_(std::move(quit)), stop_(std::move(stop)) {}
  ~Tray() override {
    for (auto& [key, icon] : icons_) DestroyIcon(icon);
    if (menu_) DestroyMenu(menu_);
  }

  Result<> create();
  // Runs the window's messages until the tray has closed.
  void loop();

  // From the refresh task.
  void show(const std::string& key, const std::string& tooltip) override {
    auto look = std::make_unique<Look>(Look{key, tooltip});
    if (PostMessageW(hwnd_, kApplyLook, 0, reinterpret_cast<LPARAM>(look.get()))) look.release();
  }
  void close() override { PostMessageW(hwnd_, kCloseTray, 0, 0); }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void apply();
  void onIconEvent(WPARAM wp, LPARAM lp);
  void showMenu(POINT at);
  void showItemTip(UINT item, HMENU menu);

  std::string page_;
  TrayInbox& inbox_;
  std::function<void()> quit_, stop_;
  HWND hwnd_ = nullptr;
  HWND tip_ = nullptr;
  HMENU menu_ = nullptr;
  UINT taskbarCreated_ = 0;
  std::map<std::string, HICON> icons_;
  Look look_{"off", "Navo Print"};
  bool added_ = false;
  bool version4_ = false;
};

Result<> Tray::create() {
  HINSTANCE self = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = self;
  wc.lpszClassName = L"NavoPrintTray";
  RegisterClassExW(&wc);
  // A top-level window that is never shown: unlike a message-only window it
  // hears the TaskbarCreated broadcast after Explorer restarts. Without a
  // desktop (Wine with no display) only a message-only window can be had;
  // the quit path still runs through it.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"Navo Print", WS_POPUP, 0, 0, 0, 0, nullptr,
                          nullptr, self, this);
  if (!hwnd_)
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"Navo Print", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, this);
  if (!hwnd_) return failf("making the tray window: %s", systemMessage(GetLastError()));
  // Drawn at the size the notification area shows at this DPI (16 pixels
  // at 100 %, 24 at 150 %), not scaled by the system from another size.
  int size = GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(hwnd_));
  if (size <= 0) size = 16;
  for (const auto& [key, bytes] : makeTrayIcons(size)) {
    // The image itself starts after the file's header and directory entry.
    auto* image = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data() + 22));
    HICON icon = CreateIconFromResourceEx(image, static_cast<DWORD>(bytes.size() - 22), TRUE, 0x00030000, size,
                                          size, LR_DEFAULTCOLOR);
    if (!icon) return failf("making the %s icon: %s", key, systemMessage(GetLastError()));
    icons_[key] = icon;
  }
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

  menu_ = CreatePopupMenu();
  AppendMenuW(menu_, MF_STRING, kMenu[0].id, kMenu[0].title);
  AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu_, MF_STRING, kMenu[1].id, kMenu[1].title);

  loadCommonControls();
  tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0,
                         0, hwnd_, nullptr, self, nullptr);
  if (tip_) {
    TTTOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = hwnd_;
    ti.uId = 1;
    ti.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  apply();
  return {};
}

void Tray::loop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

LRESULT CALLBACK Tray::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* tray = static_cast<Tray*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray));
    tray->hwnd_ = hwnd;
  }
  auto* tray = reinterpret_cast<Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return tray ? tray->handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Tray::handle(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
    // Explorer restarted: our icon went with the old taskbar.
    added_ = false;
    apply();
    return 0;
  }
  switch (msg) {
    case kApplyLook: {
      std::unique_ptr<Look> look(reinterpret_cast<Look*>(lp));
      look_ = *look;
      apply();
      return 0;
    }
    case kCloseTray:
      if (added_) {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = hwnd_;
        nid.uID = kIconId;
        Shell_NotifyIconW(NIM_DELETE, &nid);
        added_ = false;
      }
      if (tip_) DestroyWindow(tip_);
      tip_ = nullptr;
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      if (wp == kRetryTimer) apply();
      return 0;
    case kIconMessage:
      onIconEvent(wp, lp);
      return 0;
    case WM_MENUSELECT:
      if (HIWORD(wp) == 0xFFFF && lp == 0) {
        if (tip_) SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, 0);
      } else {
        showItemTip(LOWORD(wp), reinterpret_cast<HMENU>(lp));
      }
      return 0;
    case WM_EXITMENULOOP:
      if (tip_) SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, 0);
      return 0;
    case WM_CLOSE:
      // Someone closing the hidden window: quit properly.
      inbox_.post(TrayEvent::quitClicked);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // the end may still be called off: nothing stops yet
    case WM_ENDSESSION:
      // The session ends: the process may be ended as soon as this returns.
      if (wp) {
        quit_();
        stop_();
      }
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

// Shows the current look: modifies the icon, or adds it when it is not
// there (first time, after Explorer restarted, or while no taskbar exists).
void Tray::apply() {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd_;
  nid.uID = kIconId;
  nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_SHOWTIP;
  nid.uCallbackMessage = kIconMessage;
  nid.hIcon = icons_.count(look_.key) ? icons_[look_.key] : icons_["off"];
  const std::wstring tip = fitted(widen(look_.tooltip), ARRAYSIZE(nid.szTip) - 1);
  wcsncpy(nid.szTip, tip.c_str(), ARRAYSIZE(nid.szTip) - 1);
  if (added_ && Shell_NotifyIconW(NIM_MODIFY, &nid)) return;
  added_ = Shell_NotifyIconW(NIM_ADD, &nid);
  if (!added_) {
    SetTimer(hwnd_, kRetryTimer, kRetryMs, nullptr);
    return;
  }
  KillTimer(hwnd_, kRetryTimer);
  nid.uVersion = NOTIFYICON_VERSION_4;
  version4_ = Shell_NotifyIconW(NIM_SETVERSION, &nid);
}

void Tray::onIconEvent(WPARAM wp, LPARAM lp) {
  const UINT event = LOWORD(lp);
  // Version 4 reports a left click as NIN_SELECT and a right click as
  // WM_CONTEXTMENU, besides the plain button messages: react to one of each.
  const bool open = version4_ ? (event == NIN_SELECT || event == NIN_KEYSELECT) : event == WM_LBUTTONUP;
  const bool menu = version4_ ? event == WM_CONTEXTMENU : event == WM_RBUTTONUP;
  if (open) openBrowser(page_);
  if (!menu) return;
  // Version 4 gives the anchor: the pointer for a click, the icon when the
  // menu was asked for from the keyboard. Older versions give none.
  POINT at{static_cast<short>(LOWORD(wp)), static_cast<short>(HIWORD(wp))};
  if (!version4_) GetCursorPos(&at);
  showMenu(at);
}

void Tray::showMenu(POINT at) {
  // Without being the foreground window the menu would not close when the
  // user clicks elsewhere.
  SetForegroundWindow(hwnd_);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, hwnd_, nullptr));
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  if (chosen == kOpenItem) inbox_.post(TrayEvent::openClicked);
  if (chosen == kQuitItem) inbox_.post(TrayEvent::quitClicked);
}

// Menus have no tooltips of their own: a tracking tooltip beside the item.
void Tray::showItemTip(UINT item, HMENU menu) {
  if (!tip_) return;
  const MenuEntry* entry = nullptr;
  for (const auto& e : kMenu)
    if (e.id == item) entry = &e;
  RECT rc{};
  const int count = GetMenuItemCount(menu);
  int index = -1;
  for (int i = 0; i < count; ++i)
    if (GetMenuItemID(menu, i) == item) index = i;
  // No window for a popup menu: with one, the rectangle would be taken as
  // relative to it.
  if (!entry || index < 0 || !GetMenuItemRect(nullptr, menu, static_cast<UINT>(index), &rc)) {
    SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, 0);
    return;
  }
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = hwnd_;
  ti.uId = 1;
  ti.lpszText = const_cast<wchar_t*>(entry->tooltip);
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(rc.right + 4, rc.top));
  SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
}

}  // namespace

void prepareUI() { loadCommonControls(); }

void runUI(Agent& agent, const std::string& pageAddress, const OnceSignal& quitSignal,
           const std::function<void()>& quit, const std::function<void()>& stop) {
  // A copy started from a console also ends on its Ctrl+C.
  installQuitTriggers(quit, stop);
  TrayInbox inbox;
  std::thread watcher([&] {
    quitSignal.wait();
    inbox.post(TrayEvent::quitSignal);
  });
  {
    Tray tray(pageAddress, inbox, quit, stop);
    if (auto made = tray.create(); !made) {
      logf("tray: %v", made.error());
      quitSignal.wait();
    } else {
      TrayRefresh refresh{[&agent] { return agent.Status(); }, quit, [&pageAddress] { openBrowser(pageAddress); }};
      std::thread task([&] { runTrayRefresh(refresh, tray, inbox); });
      tray.loop();
      task.join();
    }
  }
  watcher.join();
}

}  // namespace navo
