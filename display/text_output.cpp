#include "display/text_output.h"

#include <cstdio>
#include <cstring>

#include "display/font.h"
#include "display/graphics.h"
#include "display/keyboard.h"
#include "setup/settings.h"

namespace {

constexpr char SOLID_BLOCK = '\xDB'; // code 219: covers the whole character cell
constexpr int MSG_BOTTOM_GAP = 10;   // rows between the box and the screen's last row
constexpr int FIRST_CHAR = 2;        // s[0] capacity, s[1] count, text from s[2]
constexpr int EXTENDED_PREFIX = 0;   // the scan code of an extended key follows it
constexpr int MSG_ROW_GAP = 4;       // pixels between the two rows of a long message

int msg_yend() {
    return getmaxy() - MSG_BOTTOM_GAP;
}

void whole_screen_viewport() {
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

void draw_msg_frame() {
    rectangle(MSG_XBEG, MSG_YBEG, MSG_XEND, msg_yend());
}

// Viewport on the box interior; the text position inside it goes to *x, *y.
void open_msg_interior(int *x, int *y) {
    setviewport(MSG_XBEG + 1, MSG_YBEG + 1, MSG_XEND - 1, msg_yend() - 1, 1);
    *x = MSG_TEXT_MARGIN;
    *y = (msg_yend() - MSG_YBEG - textheight("W")) / 2;
}

void remove_msg_box() {
    setviewport(MSG_XBEG, MSG_YBEG, MSG_XEND, msg_yend(), 1);
    clearviewport();
    whole_screen_viewport();
}

} // namespace

void gr_putch(int *x, int *y, int c) {
    static const char block[2] = {SOLID_BLOCK, 0};
    char str[2] = {static_cast<char>(c), 0};
    const int col = getcolor();
    moveto(*x, *y);
    setcolor(getbkcolor());
    outtextxy(*x, *y, block);
    setcolor(col);
    outtext(str);
    *x += textwidth(str);
}

void gr_puts(int *x, int *y, const char *s) {
    for (; *s != 0; s++)
        gr_putch(x, y, static_cast<unsigned char>(*s));
}

int gr_mesg(const char *mesg) {
    if (mesg[0] != 0) {
        setcolor(LIGHTGRAY);
        draw_msg_frame();
        int x, y;
        open_msg_interior(&x, &y);
        clearviewport();
        const char *second = std::strchr(mesg, '\n');
        if (second == nullptr) {
            gr_puts(&x, &y, mesg);
        } else {
            // Two rows, centred in the box as one row is.
            const int step = textheight("W") + MSG_ROW_GAP;
            int x1 = x;
            int y1 = y - step / 2;
            for (const char *c = mesg; c < second; c++)
                gr_putch(&x1, &y1, static_cast<unsigned char>(*c));
            int y2 = y1 + step;
            gr_puts(&x, &y2, second + 1);
        }
        whole_screen_viewport();
    } else {
        remove_msg_box();
    }
    return 0;
}

int gr_gets(char *s, const char *prompt) {
    setcolor(LIGHTGRAY);
    draw_msg_frame();
    int x, y;
    open_msg_interior(&x, &y);
    gr_puts(&x, &y, prompt);
    setcolor(CYAN);
    const int capacity = static_cast<signed char>(s[0]);
    int i = FIRST_CHAR;
    int escaped = 0;
    // With the additions a full line refuses further characters and waits for Enter or
    // Escape: ending it by itself would cut a name short and run the rest of the typing as
    // commands. The classic line ends by itself once full.
    while (capacity >= FIRST_CHAR) {
        const bool full = i > capacity;
        if (full && settings.classic) break;
        int xdummy = x;
        if (!full) gr_putch(&xdummy, &y, '_');
        const int key = getch();
        if (key == KEY_BACKSPACE) {
            if (i > FIRST_CHAR) {
                xdummy = x;
                gr_putch(&xdummy, &y, ' ');
                i--;
                x -= textwidth("X");
            }
        } else if (key == KEY_ESC) {
            s[1] = 0;
            s[FIRST_CHAR] = 0;
            escaped = GETS_ESCAPED;
            break;
        } else if (key == KEY_ENTER) {
            s[i] = 0;
            s[1] = static_cast<char>(i - FIRST_CHAR);
            break;
        } else if (key == EXTENDED_PREFIX) {
            // An extended key edits nothing here, and its scan code is no character: both
            // are dropped, so the buffer holds exactly what the screen shows.
            getch();
        } else if (font_draws(key) && !full) {
            s[i] = static_cast<char>(key);
            i++;
            s[i] = 0;
            s[1] = static_cast<char>(i - FIRST_CHAR);
            gr_putch(&x, &y, key);
        }
    }
    remove_msg_box();
    return escaped;
}

void timed_message(const char *text, int ms) {
    gr_mesg(text);
    if (ms <= 0) return;
    delay(ms);
    gr_mesg("");
}
