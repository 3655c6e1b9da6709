"""Spell checking on request: with spellCheck the engine underlines a
misspelt word the candidate types into a text field; without it nothing is
underlined."""

import os
import subprocess
import unittest

from harness import BrowserTestCase, activate, geometry, screenshot, wait_until

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Essay"}
DICTIONARY = "/usr/share/hunspell/en_US.dic"
PAGE = ("<body style='margin:0;background:#fff'><textarea id='essay' autofocus spellcheck='true'"
        " style='width:100%;height:100%;border:0;outline:0;font:48px sans-serif;color:#000;"
        "background:#fff;caret-color:transparent;resize:none'></textarea><script>"
        "document.getElementById('essay').oninput = function() {"
        "  new Image().src = '/typed?' + encodeURIComponent(this.value) };</script></body>")


def reddish(pixel):
    r, g, b = pixel
    return r > 150 and g < 110 and b < 110


@unittest.skipUnless(os.path.exists(DICTIONARY),
                     "no English dictionary: install hunspell-en-us (scripts/packages.txt)")
class SpellingTest(BrowserTestCase):
    def underlined_pixels(self, spell_check):
        self.server.page("/start", PAGE)
        url = self.server.url("/start")
        browser = self.browser({"startUrls": [url], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                                "urlWindows": {url: WINDOW}, "spellCheck": spell_check,
                                "spellCheckLanguages": ["en_US"]})
        browser.start()
        wid = browser.wait_for_frames(1)[0]
        self.server.wait_for_request("/start")
        activate(wid)
        typed = "/typed?" + "wrongg%20speling%20"
        # The page may still be taking the focus: type until the text is in.
        def typed_in():
            if self.server.count(typed) > 0:
                return True
            if not any(p.startswith("/typed?") for p in self.server.requests()):
                subprocess.run(["xdotool", "type", "--delay", "30", "wrongg speling "], check=True)
            return False
        wait_until(typed_in, 30, "the words in the text field", interval=1.0)
        if spell_check:
            browser.wait_for_log("spell checking in en_US")
        x, y, w, h = geometry(wid)

        def red():
            image = screenshot()
            return [(px, py) for py in range(y, y + min(h, 160)) for px in range(x, x + min(w, 600))
                    if reddish(image.pixel(px, py))]
        if spell_check:
            return wait_until(red, 20, "the misspelt words underlined")
        # Nothing to wait for: the words are in, and the same check that finds
        # the underline with spelling on finds none.
        return red()

    def test_spell_check_underlines_a_misspelt_word_only_when_on(self):
        self.assertGreater(len(self.underlined_pixels(True)), 10)
        self.assertEqual(self.underlined_pixels(False), [])


if __name__ == "__main__":
    unittest.main()
