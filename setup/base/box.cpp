#include "base/box.h"

#include <cstdarg>
#include <cstdio>

#include "base/context.h"
#include "base/lang.h"

namespace {

GuiBoxFunction boxFunction = nullptr;
GuiYesNoAllFunction yesNoAllFunction = nullptr;
GuiYesNoAllFunction yesNoAllDialog = nullptr;

int realBox(HWND owner, const char* text, const char* caption, UINT type) {
  return MessageBoxA(owner, text, caption, type);
}

}  // namespace

void guiSetBoxFunction(GuiBoxFunction fn) { boxFunction = fn; }

int guiShowBox(HWND owner, const char* text, const char* caption, UINT type) {
  return (boxFunction ? boxFunction : realBox)(owner, text, caption, type);
}

const char* guiAttentionCaption() { return tr("ATTENTION!", "ВНИМАНИЕ!"); }

int guiMessageBox(const char* text, const char* caption, UINT type) {
  return guiShowBox(ctx.ownerWindow, text, caption, type);
}

int guiErrorBox(const char* text) {
  FixedText<256> caption;
  caption.format(tr("Installation error (%s).", "Ошибка при установке %s."), ctx.productLongName.c_str());
  return guiShowBox(ctx.ownerWindow, text, caption.c_str(), MB_ICONERROR);
}

int guiErrorBoxF(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  FixedText<2048> text;
  text.formatList(format, ap);
  va_end(ap);
  return guiErrorBox(text.c_str());
}

int guiMessageBoxF(const char* caption, UINT type, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  FixedText<2048> text;
  text.formatList(format, ap);
  va_end(ap);
  return guiMessageBox(text.c_str(), caption, type);
}

void guiSetYesNoAllFunction(GuiYesNoAllFunction fn) { yesNoAllFunction = fn; }
void guiSetYesNoAllDialog(GuiYesNoAllFunction fn) { yesNoAllDialog = fn; }

int guiYesNoAll(const char* caption, const char* text) {
  if (!caption) caption = "";
  if (!text) text = "";
  if (yesNoAllFunction) return yesNoAllFunction(caption, text);
  const int answer = yesNoAllDialog ? yesNoAllDialog(caption, text) : kYesNoAllNotShown;
  if (answer != kYesNoAllNotShown) return answer;
  guiShowBox(ctx.ownerWindow, "Cannot show dialog - the answer is NO!", "guiYesNoAll", MB_ICONERROR);
  return 0;
}
