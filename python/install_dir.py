#!/usr/bin/env python3
"""Prints the folder, relative to an install prefix, where this python3 looks for modules below
that prefix: Debian's dist-packages of every python3 for /usr, the interpreter's local
dist-packages for /usr/local, and its site-packages below any other prefix.

Usage: install_dir.py PREFIX
"""
import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
schemes = sysconfig.get_scheme_names()
if prefix == "/usr" and "deb_system" in schemes:
    path = sysconfig.get_path("platlib", "deb_system", vars={"platbase": prefix, "base": prefix})
elif prefix == "/usr/local" and "posix_local" in schemes:
    # Debian's default scheme names /usr/local below a base of /usr.
    path = sysconfig.get_path("platlib", "posix_local", vars={"platbase": "/usr", "base": "/usr"})
else:
    path = sysconfig.get_path("platlib", "posix_prefix", vars={"platbase": prefix, "base": prefix})
print(os.path.relpath(path, prefix))
