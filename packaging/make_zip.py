"""Writes a zip of the given files in the given order, each entry dated
DATE (YYYY-MM-DD) at midnight, with fixed permissions and no extra fields,
so that the same files always give the same bytes.
    python3 packaging/make_zip.py ZIP DATE FILE...   (run in the files' directory)
"""
import sys
import zipfile

zip_path, date = sys.argv[1], sys.argv[2]
year, month, day = (int(part) for part in date.split("-"))
with zipfile.ZipFile(zip_path, "w") as archive:
    for name in sys.argv[3:]:
        entry = zipfile.ZipInfo(name, date_time=(year, month, day, 0, 0, 0))
        entry.create_system = 3  # Unix, for the permissions below
        entry.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(name, "rb") as source:
            archive.writestr(entry, source.read(), compresslevel=9)
