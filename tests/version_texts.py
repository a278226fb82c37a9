#!/usr/bin/env python3
"""Prints the texts of a Windows program's version resource, one
"Key=Value" a line, UTF-8, read out of the file as Explorer reads them."""
import sys

data = open(sys.argv[1], 'rb').read()
for key in ('CompanyName', 'FileDescription', 'FileVersion', 'InternalName', 'LegalCopyright',
            'OriginalFilename', 'ProductName', 'ProductVersion'):
    at = data.find(key.encode('utf-16-le') + b'\0\0')
    if at < 0:
        continue
    at += 2 * len(key) + 2
    at += -at % 4  # the value starts on a 32-bit boundary
    end = at
    while data[end:end + 2] != b'\0\0':
        end += 2
    print('%s=%s' % (key, data[at:end].decode('utf-16-le')))
