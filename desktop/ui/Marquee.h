// The one-line status text in a sunken frame. A message longer than 55
// characters, or wider than the line, stands for 2 seconds, then scrolls
// one pixel per paint (a 10 ms timer) and starts over once its whole length
// has passed.
#pragma once

#include "desktop/ui/Wnd.h"

#include <cstdint>
#include <string>

namespace desktop {

inline constexpr uintptr_t MARQUEE_TIMER_ID = 2227;
inline constexpr unsigned MARQUEE_TIMER_MS = 10;
inline constexpr size_t MARQUEE_STILL_LENGTH = 55;
inline constexpr int MARQUEE_CHAR_PIXELS = 7;
inline constexpr int64_t MARQUEE_PAUSE_MS = 2000;

class CCorvaneMarquee : public CWnd {
public:
    bool Create(const platform::RECT& rect, platform::HWND parent, int id);
    void SetText(const std::string& message);
    // The message as given (without the trailing blanks).
    const std::string& Message() const { return message_; }
    const std::string& ShownText() const { return shown_; }
    int Offset() const { return offset_; }
    static bool IsScrolling();
    // The message's text starts this far from the left edge; the frame
    // takes as much at the right.
    static constexpr int TEXT_MARGIN = 2;
    // Milliseconds of a steady clock; tests put their own in.
    using Clock = int64_t (*)();
    static void SetClock(Clock clock);

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void OnPaint();
    void OnTimer();
    void DrawFrame(platform::Surface& dc, const platform::RECT& r);
    bool FitsTheLine(const std::string& message) const;

    std::string message_;
    std::string shown_;
    int offset_ = 0;
    int64_t start_ = 0;
    std::shared_ptr<const platform::Font> font_;
    platform::Pen white_, black_, shadow_, face_;
};

} // namespace desktop
