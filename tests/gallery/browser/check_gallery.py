#!/usr/bin/env python3
"""Opens the galleries the batch makes in headless Chromium and checks them.

The batch test (gallery_forms_tests, BatchGalleryTest) makes one gallery per
shipped design from generated photos into a temporary folder. For every
page of every gallery, a check page loaded beside it (check_page.js) makes
sure that every picture loads, every local link names a file that exists,
every page links to all pages, and every thumbnail's script shows its
picture as the big image.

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


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return "/usr/bin/chromium" if os.access("/usr/bin/chromium", os.X_OK) else None


def chromium_args(chromium, profile, extra):
    return [
        chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
        "--no-first-run", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,900",
    ] + extra


def run_chromium(chromium, work, extra):
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    env = dict(os.environ, HOME=work)  # Chromium leaves nothing in the real home
    return subprocess.run(chromium_args(chromium, profile, extra), env=env, capture_output=True,
                          text=True, timeout=120)


def gallery_pages(out):
    pages = [n for n in os.listdir(out) if re.fullmatch(r"galerie_\d+\.html", n)]
    pages.sort(key=lambda n: int(re.search(r"\d+", n).group()))
    return pages


def check_gallery(chromium, work, design, out):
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
                "<iframe id='frame' width='1280' height='900'></iframe>"
                "<script>" + script + "\nmain(" + json.dumps(["index.html"] + pages) +
                ");</script></body></html>")
    try:
        run = run_chromium(chromium, work, [
            "--allow-file-access-from-files", "--virtual-time-budget=60000", "--dump-dom",
            "file://" + check])
    finally:
        os.remove(check)
    m = re.search(r"RESULT(.*?)END", run.stdout, re.S)
    if not m:
        return ["kein Ergebnis von Chromium (exit %d): %s" % (run.returncode, run.stderr[-2000:])]
    report = json.loads(m.group(1).replace("&amp;", "&").replace("&lt;", "<")
                        .replace("&gt;", ">").replace("&quot;", '"'))
    errors += report["errors"]
    if report["pictures"] == 0:
        errors.append("keine Bilder auf den Seiten")
    if report["linkedPages"] != sorted(pages):
        errors.append("Seitenverweise %s, geschrieben %s" % (report["linkedPages"], pages))
    scripted = any("MM_swapImage(" in open(os.path.join(out, p), encoding="utf-8",
                                            errors="replace").read() for p in pages)
    if scripted and report["swaps"] == 0:
        errors.append("kein Vorschaubild hat sein Bild gezeigt")
    print("%s: %d Seiten, %d Bilder, %d Verweise, %d Bildwechsel" %
          (design, len(pages), report["pictures"], report["links"], report["swaps"]))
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
    parser.add_argument("--tests-exe", required=True, help="the gallery_forms_tests program")
    parser.add_argument("--screenshots", help="designs folder to write preview.jpg files into")
    args = parser.parse_args()

    chromium = find_chromium()
    if not chromium:
        print("SKIP: chromium is not installed")
        return SKIP

    work = tempfile.mkdtemp(prefix="pellumbra-browser-")
    try:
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
            errors = check_gallery(chromium, work, design, out)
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
