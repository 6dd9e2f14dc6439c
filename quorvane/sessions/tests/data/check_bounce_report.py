#!/usr/bin/env python3
"""Reads a delivery-failure report (CR LF lines) with Python's own email
package and prints what a mail program would see of it, one fact a line."""
import email
import email.policy
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.compat32)
print("type", msg.get_content_type())
print("report-type", msg.get_param("report-type"))
print("defects", len(msg.defects))
parts = msg.get_payload()
print("parts", len(parts))
for part in parts:
    print("part", part.get_content_type())
status = parts[1].get_payload()
# message/delivery-status: a list of header blocks.
for block in status:
    for name in ("Reporting-MTA", "Final-Recipient", "Action", "Status"):
        if block.get(name) is not None:
            print(name, block.get(name))
attached = parts[2].get_payload()[0]
print("attached-subject", attached.get("Subject"))
print("attached-from", attached.get("From"))
print("attached-body", repr(attached.get_payload()))
