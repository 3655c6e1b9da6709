"""Media plays: a WebM/VP9 video with Opus sound and an Ogg/Opus audio file,
made here with GStreamer and played in a loop (the engine seeks in them with
byte ranges, which the loopback server serves as any web server does),
advance once the candidate starts them, and their sound reaches the desktop's
sound server (the private PulseAudio server's null sink)."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BrowserTestCase, activate, click, geometry, wait_until

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Listening"}
PAGE = """<body style='margin:0'><button id='go' style='width:100vw;height:50vh'>start</button>
<video id='video' src='/clip.webm' loop width='160' height='120'></video>
<audio id='audio' src='/clip.ogg' loop></audio><script>
document.getElementById('go').onclick = function() {
  ['video', 'audio'].forEach(function(id) {
    var media = document.getElementById(id);
    media.play().catch(function(e) { new Image().src = '/refused?' + id + '&' + e.name });
    setInterval(function() {
      new Image().src = '/time?' + id + '=' + Math.floor(media.currentTime * 10) / 10 +
          '&error=' + (media.error ? media.error.code : 0);
    }, 200);
  });
};</script></body>"""


def make_media(folder):
    """Ten seconds each: VP9 picture and Opus sound in WebM, Opus in Ogg."""
    launch = shutil.which("gst-launch-1.0")
    if launch is None:
        raise AssertionError("gst-launch-1.0 is missing: install gstreamer1.0-tools "
                             "(scripts/packages.txt)")
    video, audio = os.path.join(folder, "clip.webm"), os.path.join(folder, "clip.ogg")
    sound = ["audiotestsrc", "num-buffers=470", "!", "audio/x-raw,rate=48000,channels=1", "!",
             "opusenc"]
    subprocess.run([launch, "-q", "webmmux", "name=mux", "!", "filesink", "location=" + video,
                    "videotestsrc", "num-buffers=100", "!",
                    "video/x-raw,width=160,height=120,framerate=10/1", "!", "vp9enc", "deadline=1",
                    "!", "mux.", *sound, "!", "mux."], check=True, timeout=120)
    subprocess.run([launch, "-q", *sound, "!", "oggmux", "!", "filesink", "location=" + audio],
                   check=True, timeout=120)
    with open(video, "rb") as v, open(audio, "rb") as a:
        return v.read(), a.read()


def playing_streams():
    """The sound server's streams that the engine's web process plays."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
    return [block for block in out.split("Sink Input #")[1:]
            if 'application.process.binary = "WebKitWebProcess"' in block and "Corked: no" in block]


class MediaTest(BrowserTestCase):
    def test_video_and_audio_advance_and_reach_the_sound_server(self):
        folder = tempfile.mkdtemp(prefix="opl-media-")
        self.addCleanup(shutil.rmtree, folder, True)
        video, audio = make_media(folder)
        self.server.file("/clip.webm", video, content_type="video/webm")
        self.server.file("/clip.ogg", audio, content_type="audio/ogg")
        self.server.page("/start", PAGE)
        url = self.server.url("/start")
        browser = self.browser({"startUrls": [url], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                                "urlWindows": {url: WINDOW}}).start()
        wid = browser.wait_for_frames(1)[0]
        self.server.wait_for_request("/start")

        # A click is the candidate's gesture that lets sound start.
        def started():
            if any(p.startswith("/time?") for p in self.server.requests()):
                return True
            x, y, w, _ = geometry(wid)
            activate(wid)
            click(x + w // 2, y + 40)
            return False
        wait_until(started, 30, "the page to start its media", interval=1.0)

        def advanced(name):
            times = [p for p in self.server.requests() if p.startswith("/time?%s=" % name)]
            return [p for p in times if float(p.split("=")[1].split("&")[0]) >= 1.0]
        # Both sounds play at the sound server while the times advance.
        most_streams = []

        def playing():
            streams = playing_streams()
            if len(streams) > len(most_streams):
                most_streams[:] = streams
            return len(most_streams) >= 2 and advanced("video") and advanced("audio")
        wait_until(playing, 30, "video and audio to advance, heard at the sound server")
        self.assertEqual(len(most_streams), 2, most_streams)
        self.assertFalse([p for p in self.server.requests() if p.startswith("/refused?")])
        self.assertFalse([p for p in self.server.requests() if "&error=" in p and not p.endswith("&error=0")])


if __name__ == "__main__":
    unittest.main()
