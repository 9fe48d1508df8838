/*
 * Routes every message box and question through showBox() or guiYesNoAll(), which choose who
 * answers: an installed answerer first, then a replacement box or dialog function, then the real
 * MessageBoxA or the plugged-in dialog. Each answer is logged, along with whether a rule or the
 * user gave it. The setters only store function pointers in file-level variables, so they take
 * effect on the next box.
 */
#include "base/box.h"

#include <cstdarg>
#include <cstdio>

#include "base/context.h"
#include "base/lang.h"
#include "base/log.h"

namespace {

// nullptr means the real MessageBoxA through realBox.
GuiBoxFunction boxFunction = nullptr;
GuiYesNoAllFunction yesNoAllFunction = nullptr;
// The wizard's dialog, used only when no replacement function is set.
GuiYesNoAllFunction yesNoAllDialog = nullptr;
GuiBoxAnswerer boxAnswerer = nullptr;

int realBox(HWND owner, const char* text, const char* caption, UINT type) {
  return MessageBoxA(owner, text, caption, type);
}

const char* answerName(int answer) {
  switch (answer) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDYES: return "yes";
    case IDNO: return "no";
    // Answers other than these four are logged as none.
    default: return "none";
  }
}

void logQuestion(BoxQuestion question, const char* caption, const char* text, const char* answer) {
  logEventF("question", "%s: %s by %s | %s | %s", guiQuestionName(question), answer,
            boxAnswerer ? "rule" : "user", caption ? caption : "", text ? text : "");
}

// The one place a box is shown or answered, and logged.
int showBox(BoxQuestion question, HWND owner, const char* text, const char* caption, UINT type) {
  // The answerer takes precedence even over a replacement box function, so with a rule set no box
  // is shown.
  const int answer = boxAnswerer ? boxAnswerer(question, text, caption, type)
                                 : (boxFunction ? boxFunction : realBox)(owner, text, caption, type);
  // A plain OK box that no question names is logged as a message, with no answer.
  if ((type & MB_TYPEMASK) == MB_OK && question == BoxQuestion::none)
    logEventF("message", "%s | %s", caption ? caption : "", text ? text : "");
  else
    logQuestion(question, caption, text, answerName(answer));
  return answer;
}

}  // namespace

const char* guiQuestionName(BoxQuestion question) {
  switch (question) {
    case BoxQuestion::none: return "unnamed";
    case BoxQuestion::createDirectory: return "create-directory";
    case BoxQuestion::upgrade: return "upgrade";
    case BoxQuestion::stopServices: return "stop-services";
    case BoxQuestion::retryStopServices: return "retry-stop-services";
    case BoxQuestion::packageBusy: return "package-busy";
    case BoxQuestion::newerFile: return "newer-file";
    case BoxQuestion::fileInUse: return "file-in-use";
    case BoxQuestion::fullRemoval: return "full-removal";
    case BoxQuestion::uninstallBusy: return "uninstall-busy";
  }
  // Reached only for a value outside the listed enumerators.
  return "unnamed";
}

void guiSetBoxAnswerer(GuiBoxAnswerer fn) { boxAnswerer = fn; }

void guiSetBoxFunction(GuiBoxFunction fn) { boxFunction = fn; }

int guiShowBox(HWND owner, const char* text, const char* caption, UINT type) {
  return showBox(BoxQuestion::none, owner, text, caption, type);
}

int guiAsk(BoxQuestion question, const char* text, const char* caption, UINT type) {
  // Questions are owned by the owner window held in ctx.
  return showBox(question, ctx.ownerWindow, text, caption, type);
}

int guiAskF(BoxQuestion question, const char* caption, UINT type, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  FixedText<2048> text;
  text.formatList(format, ap);
  va_end(ap);
  return guiAsk(question, text.c_str(), caption, type);
}

const char* guiAttentionCaption() { return tr("ATTENTION!", "ВНИМАНИЕ!"); }

int guiMessageBox(const char* text, const char* caption, UINT type) {
  return guiShowBox(ctx.ownerWindow, text, caption, type);
}

int guiErrorBox(const char* text) {
  FixedText<256> caption;
  // The caption names the product from ctx.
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

int guiYesNoAll(const char* caption, const char* text, BoxQuestion question) {
  if (!caption) caption = "";
  if (!text) text = "";
  int answer;
  if (boxAnswerer)
    answer = boxAnswerer(question, text, caption, MB_YESNO) == IDYES ? 1 : 0;
  else if (yesNoAllFunction)
    answer = yesNoAllFunction(caption, text);
  else
    answer = yesNoAllDialog ? yesNoAllDialog(caption, text) : kYesNoAllNotShown;
  if (answer != kYesNoAllNotShown) {
    // A negative answer here means All, since kYesNoAllNotShown was already excluded.
    logQuestion(question, caption, text, answer > 0 ? "yes" : answer < 0 ? "all" : "no");
    return answer;
  }
  // The user is told by an error box, and No is returned so nothing proceeds unconfirmed.
  guiShowBox(ctx.ownerWindow, "Cannot show dialog - the answer is NO!", "guiYesNoAll", MB_ICONERROR);
  return 0;
}
