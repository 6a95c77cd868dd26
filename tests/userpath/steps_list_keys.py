"""Steps of the downloads route on the download list's keys. The list has no horizontal bar of its
own and its Save Location column fills the width: once the user drags a column wider than the list,
Right and Left are the keyboard's way to the columns out of view.
"""

from userpath_test import StepFailed, focused, list_row, park_pointer

# The Title column's width as the list starts.
TITLE_WIDTH = 187


def drag_header_divider(s, x_from, x_to, y):
    s.xdo("mousemove", "--sync", x_from, y)
    s.xdo("mousedown", 1)
    s.xdo("mousemove", "--sync", (x_from + x_to) // 2, y)
    s.xdo("mousemove", "--sync", x_to, y)
    s.xdo("mouseup", 1)
    s.no_grab_left()
    park_pointer(s)


def report_sideways_steps(s):
    s.step("the download list: its Title column dragged wider than the list; Right and Left scroll it sideways")
    lv = s.find("lvDL")
    if not lv:
        raise StepFailed("the download list is not shown")
    header = {"x": lv["x"] + 2, "y": lv["y"] + 2, "w": lv["w"] - 4, "h": 12}
    y = lv["y"] + 8
    # The fixed columns (Length, Status) and the filling one at its least take 180 pixels more.
    wide = lv["w"] - 60
    park_pointer(s)
    plain = s.region_bytes(header)
    drag_header_divider(s, lv["x"] + TITLE_WIDTH, lv["x"] + wide, y)
    s.wait(lambda: s.region_bytes(header) != plain, "the Title column's divider dragged to the right")
    s.click(list_row(s, 0))
    s.wait(lambda: (focused(s) or "").endswith("lvDL"), "the download list focused by a click on a row")
    park_pointer(s)
    home = s.region_bytes(header)
    s.key("Right", "Right", "Right")
    s.wait(lambda: s.region_bytes(header) != home, "Right to scroll the list's columns sideways")
    s.shot("download-list-scrolled-sideways.png")
    s.key("Left", "Left", "Left")
    s.wait(lambda: s.region_bytes(header) == home, "Left to scroll them back to the left edge")
    # The Title column back at its width, for the steps after this one.
    drag_header_divider(s, lv["x"] + wide, lv["x"] + TITLE_WIDTH, y)
    s.wait(lambda: s.region_bytes(header) == plain, "the Title column back at its width")
