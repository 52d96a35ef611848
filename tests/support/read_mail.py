"""Parses one received message with Python's email package and prints it as JSON
(run with /usr/bin/python3): header names in order, header values with their encoded words
decoded, the sender, the text part and every attachment with its bytes in base64.
Usage: read_mail.py FILE.eml
"""
import base64
import json
import sys
from email import policy
from email.header import decode_header, make_header
from email.parser import BytesParser
from email.utils import parseaddr

with open(sys.argv[1], "rb") as f:
    msg = BytesParser(policy=policy.default).parse(f)


def decoded(raw):
    # The header registry refuses display names that decode to line breaks; decode by hand.
    return str(make_header(decode_header(raw)))


raw_headers = dict(msg.raw_items())
name, addr = parseaddr(raw_headers["From"])
out = {
    "headerNames": list(msg.keys()),
    "headers": {k: decoded(v) for k, v in msg.raw_items()},
    "from": {"name": decoded(name), "addr": addr},
    "defects": [type(d).__name__ for d in msg.defects],
    "text": None,
    "attachments": [],
}
for part in msg.iter_parts():
    if part.get_content_disposition() == "attachment":
        out["attachments"].append({
            "filename": part.get_filename(),
            "type": part.get_content_type(),
            "b64": base64.b64encode(part.get_payload(decode=True)).decode(),
        })
    elif part.get_content_type() == "text/plain":
        out["text"] = part.get_content()
print(json.dumps(out))
