#!/bin/sh
# Another version of the slow second stage: short, and with a log line of its own.
echo "other $$" >>events.txt
