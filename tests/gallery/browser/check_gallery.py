#!/usr/bin/env python3
"""Opens the galleries the batch makes in headless Chromium and checks them.

The batch test (gallery_forms_tests, BatchGalleryTest) makes one gallery per
shipped design from generated photos into a temporary folder. For every
page of every gallery, at a desktop and a phone width and at pixel ratios 1
and 2, a check page loaded beside it (check_page.js) makes sure that every
picture loads, every local link names a file that exists, every page links
to all pages, no picture is drawn larger than its pixels allow (ratio 1: its
own size, ratio 2: 1.5 times), every thumbnail shows its picture as the big
image without leaving the page, and the arrow keys and a swipe step through
the pictures, the keys across the pages. Every message on the browser's console fails the check.

With --screenshots DIR, also takes a screenshot of each design's first page
and writes it as DIR/<design>/preview.jpg (201 x 153, the size of the
preview in the gallery options dialog).

Exit code 77 (skipped) when Chromium is not installed.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
PREVIEW_SIZE = "201x153"
# (width, height, device pixel ratio): a desktop window and a phone.
VIEWPORTS = [(1280, 900, 1), (1280, 900, 2), (390, 844, 1), (390, 844, 2)]


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return "/usr/bin/chromium" if os.access("/usr/bin/chromium", os.X_OK) else None


def chromium_args(chromium, profile, extra, viewport):
    width, height, ratio = viewport
    return [
        chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
        "--no-first-run", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
        "--force-device-scale-factor=%d" % ratio, "--enable-logging=stderr", "--v=0",
    ] + extra


def run_chromium(chromium, work, extra, viewport=VIEWPORTS[0]):
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    env = dict(os.environ, HOME=work)  # Chromium leaves nothing in the real home
    return subprocess.run(chromium_args(chromium, profile, extra, viewport), env=env,
                          capture_output=True, text=True, timeout=120)


# Console messages of the gallery's pages from Chromium's log (the check page
# itself writes none).
def console_messages(log):
    return [line.split("] ", 1)[-1] for line in log.splitlines()
            if ":CONSOLE" in line and "check-gallery.html" not in line]


def gallery_pages(out):
    pages = [n for n in os.listdir(out) if re.fullmatch(r"galerie_\d+\.html", n)]
    pages.sort(key=lambda n: int(re.search(r"\d+", n).group()))
    return pages


def check_gallery(chromium, work, design, out, viewport):
    pages = gallery_pages(out)
    errors = []
    if not pages:
        return ["keine Seiten"]
    with open(os.path.join(HERE, "check_page.js"), encoding="utf-8") as f:
        script = f.read()
    check = os.path.join(out, "check-gallery.html")
    with open(check, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>"
                "<pre id='result'>PENDING</pre>"
                "<iframe id='frame' width='%d' height='%d'></iframe>" % viewport[:2] +
                "<script>" + script + "\nmain(" + json.dumps(["index.html"] + pages) + ", " +
                str(viewport[2]) + ");</script></body></html>")
    try:
        run = run_chromium(chromium, work, [
            "--allow-file-access-from-files", "--virtual-time-budget=60000", "--dump-dom",
            "file://" + check], viewport)
    finally:
        os.remove(check)
    m = re.search(r"RESULT(.*?)END", run.stdout, re.S)
    if not m:
        return ["kein Ergebnis von Chromium (exit %d): %s" % (run.returncode, run.stderr[-2000:])]
    report = json.loads(m.group(1).replace("&amp;", "&").replace("&lt;", "<")
                        .replace("&gt;", ">").replace("&quot;", '"'))
    errors += report["errors"]
    errors += ["Konsole: " + m for m in console_messages(run.stderr)]
    if report["pictures"] == 0:
        errors.append("keine Bilder auf den Seiten")
    if report["linkedPages"] != sorted(pages):
        errors.append("Seitenverweise %s, geschrieben %s" % (report["linkedPages"], pages))
    scripted = any("MM_swapImage(" in open(os.path.join(out, p), encoding="utf-8",
                                            errors="replace").read() for p in pages)
    if scripted and report["swaps"] == 0:
        errors.append("kein Vorschaubild hat sein Bild gezeigt")
    if report["keySteps"] == 0:
        errors.append("die Pfeiltasten blättern nicht")
    if report["swipes"] == 0:
        errors.append("Wischen blättert nicht")
    if len(pages) > 1 and report["pageSteps"] == 0:
        errors.append("die Pfeiltasten blättern nicht über die Seiten")
    print("%s %dx%d@%d: %d Seiten, %d Bilder, %d Verweise, %d Bildwechsel, %d Pfeilschritte, "
          "%d Wischschritte, %d Seitenwechsel, größte Vergrößerung %.2f" %
          ((design,) + tuple(viewport) + (len(pages), report["pictures"], report["links"],
           report["swaps"], report["keySteps"], report["swipes"], report["pageSteps"],
           report["largestScale"])))
    return errors


def screenshot(chromium, work, design, out, target_dir):
    png = os.path.join(work, design + ".png")
    run_chromium(chromium, work, ["--hide-scrollbars", "--screenshot=" + png,
                                  "file://" + os.path.join(out, "index.html")])
    if not os.path.exists(png):
        return ["kein Bildschirmfoto"]
    target = os.path.join(target_dir, design, "preview.jpg")
    subprocess.run(["convert", png, "-resize", PREVIEW_SIZE + "^", "-gravity", "north",
                    "-extent", PREVIEW_SIZE, "-strip", "-quality", "88", target], check=True)
    print("%s: %s" % (design, target))
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tests-exe", help="the gallery_forms_tests program")
    parser.add_argument("--galleries",
                        help="check these galleries instead (DIR/<design>/_Pellumbra)")
    parser.add_argument("--screenshots", help="designs folder to write preview.jpg files into")
    args = parser.parse_args()
    if not args.tests_exe and not args.galleries:
        parser.error("--tests-exe or --galleries is needed")

    chromium = find_chromium()
    if not chromium:
        print("SKIP: chromium is not installed")
        return SKIP

    work = tempfile.mkdtemp(prefix="pellumbra-browser-")
    try:
        galleries = args.galleries
        if not galleries:
            galleries = os.path.join(work, "galleries")
            os.mkdir(galleries)
            env = dict(os.environ, PELLUMBRA_GALLERY_OUT=galleries)
            made = subprocess.run([args.tests_exe, "--gtest_filter=BatchGalleryTest.*"], env=env,
                                  capture_output=True, text=True, timeout=300)
            if made.returncode != 0:
                print(made.stdout[-4000:])
                print("FAIL: the batch did not make the galleries")
                return 1
        failures = 0
        designs = sorted(os.listdir(galleries))
        if not designs:
            print("FAIL: no galleries")
            return 1
        for design in designs:
            out = os.path.join(galleries, design, "_Pellumbra")
            errors = []
            for viewport in VIEWPORTS:
                errors += check_gallery(chromium, work, design, out, viewport)
            if args.screenshots:
                errors += screenshot(chromium, work, design, out, args.screenshots)
            for e in errors:
                print("FAIL %s: %s" % (design, e))
            failures += len(errors)
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
