#include "apps/tidemark-widget/live/x11/ContextMenu.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>

namespace tidemark::cli {

ContextMenu::ContextMenu(X11Desktop& desktop, std::vector<MenuItem> items, ui::ColorScheme scheme,
                         int rootX, int rootY, std::function<void(int)> chosen)
    : desktop_(desktop),
      menu_(std::move(items), scheme),
      chosen_(std::move(chosen)),
      scale_(desktop.scale()) {
  width_ = int(std::lround(menu_.size().width * scale_));
  height_ = int(std::lround(menu_.size().height * scale_));
  Display* d = desktop_.display();
  // Beside the pointer, so that the release of the button that opened it falls outside; kept
  // on the screen.
  int x = rootX + 1, y = rootY + 1;
  const int screenWidth = DisplayWidth(d, desktop_.screen());
  const int screenHeight = DisplayHeight(d, desktop_.screen());
  if (x + width_ > screenWidth) x = std::max(0, rootX - width_ - 1);
  if (y + height_ > screenHeight) y = std::max(0, rootY - height_ - 1);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.save_under = True;
  a.event_mask =
      ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
  window_ = XCreateWindow(d, desktop_.root(), x, y, unsigned(width_), unsigned(height_), 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWSaveUnder | CWEventMask, &a);
  XStoreName(d, window_, "Tidemark menu");
  const Atom type = desktop_.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
  XChangeProperty(d, window_, desktop_.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  desktop_.listen(window_, {[this](XEvent& e) { handle(e); }, nullptr});
  XMapRaised(d, window_);
  menu_.layOut(scale_);
  paint();
  // Every pointer event and every key comes here while the menu is open (Escape closes it), as
  // with any pop-up menu; the keyboard focus stays where it was and comes back to it.
  XGrabPointer(d, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  XGrabKeyboard(d, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
}

ContextMenu::~ContextMenu() {
  close();
  desktop_.forget(window_);
  XDestroyWindow(desktop_.display(), window_);
}

void ContextMenu::paint() {
  Display* d = desktop_.display();
  Visual* visual = DefaultVisual(d, desktop_.screen());
  cairo_surface_t* surface = cairo_xlib_surface_create(d, window_, visual, width_, height_);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale_, scale_);
  menu_.paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

std::optional<int> ContextMenu::itemAt(int x, int y) const {
  return menu_.itemAt(x / scale_, y / scale_);
}

void ContextMenu::handle(XEvent& event) {
  if (!open_) return;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) paint();
      break;
    case MotionNotify: {
      if (menu_.hover(itemAt(event.xmotion.x, event.xmotion.y))) paint();
      break;
    }
    case ButtonPress:
      // A press outside the menu closes it; one inside chooses on its release.
      if (!itemAt(event.xbutton.x, event.xbutton.y) &&
          (event.xbutton.x < 0 || event.xbutton.y < 0 || event.xbutton.x >= width_ ||
           event.xbutton.y >= height_))
        close();
      break;
    case KeyPress:
      if (XLookupKeysym(&event.xkey, 0) == XK_Escape) close();
      break;
    case ButtonRelease:
      if (const auto at = itemAt(event.xbutton.x, event.xbutton.y)) {
        const int action = menu_.item(*at).action;
        close();
        if (chosen_) chosen_(action);
      }
      break;
    default:
      break;
  }
}

void ContextMenu::close() {
  if (!open_) return;
  open_ = false;
  XUngrabPointer(desktop_.display(), CurrentTime);
  XUngrabKeyboard(desktop_.display(), CurrentTime);
  XUnmapWindow(desktop_.display(), window_);
}

}  // namespace tidemark::cli
