#!/usr/bin/python3
"""Writes the installer's sample archives into a folder: "data.001" (the driver files for
Windows 95/98/ME, a tar file), "data.002" (the driver files for NT, a zip file) and "data.003"
(the program files, a gzip-compressed tar file). The files are small placeholders with the names
the installer installs; the archives are built here rather than committed.

Usage: make_setup_archives.py OUTDIR
"""
import io
import os
import sys
import tarfile
import zipfile

# Fixed times and owners, so the same archives come out on every build.
STAMP = 946684800  # 2000-01-01

DRIVER_9X = ["kvbvdedv.drv", "printconv.exe"]
DRIVER_NT = ["kvbvdekd.dll", "kvbvdeui.dll", "kvbvdesn.exe", "kvbvdecf.ppd"]
PROGRAM_FILES = ["start.htm", "setup_start.htm", "dokumentation.pdf", "Beispiel.doc",
                 "Uninstal.exe"]


def content(name):
    if name.endswith(".htm"):
        title = "KORVAL Brevilo" if name == "start.htm" else "KORVAL Brevilo ist installiert"
        return ("<html><head><meta charset=\"utf-8\"><title>%s</title></head>"
                "<body><h1>%s</h1></body></html>\n" % (title, title)).encode("utf-8")
    return ("KORVAL Brevilo placeholder: %s\n" % name).encode("ascii")


def write_tar(path, names, mode):
    with tarfile.open(path, mode, format=tarfile.USTAR_FORMAT) as tar:
        for name in names:
            data = content(name)
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = STAMP
            info.mode = 0o644
            info.uname = info.gname = "root"
            tar.addfile(info, io.BytesIO(data))


def write_zip(path, names):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in names:
            info = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, content(name))


def main():
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0 if len(sys.argv) == 2 else 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_tar(os.path.join(out, "data.001"), DRIVER_9X, "w")
    write_zip(os.path.join(out, "data.002"), DRIVER_NT)
    write_tar(os.path.join(out, "data.003"), PROGRAM_FILES, "w:gz")
    return 0


if __name__ == "__main__":
    sys.exit(main())
