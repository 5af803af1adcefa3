#!/bin/sh
# Stands in for the desktop's page opener in whole-program tests: appends the
# address it was given to the file named by NAVO_OPENED.
echo "$*" >> "${NAVO_OPENED:?}"
