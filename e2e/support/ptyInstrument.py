#!/usr/bin/python3
"""A pseudo-terminal standing in for an MFT 1741's Bluetooth serial port.

    ptyInstrument.py <frame file>

Prints the port's path. Once the port is opened raw at 9,600 baud, 8N1 (the terminal's
settings are shared by both ends), it prints "opened", sends the frame in two chunks as a
radio link would, then hangs up as the tester does after sending.
"""
import os
import sys
import termios
import time

master, slave = os.openpty()
print(os.ttyname(slave), flush=True)
with open(sys.argv[1], 'rb') as f:
    frame = f.read()
deadline = time.time() + 120
while time.time() < deadline:
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(master)
    raw = not (lflag & (termios.ICANON | termios.ECHO)) and not (iflag & termios.ICRNL)
    if raw and ispeed == termios.B9600 and ospeed == termios.B9600 and (cflag & termios.CSIZE) == termios.CS8:
        break
    time.sleep(0.05)
else:
    print('never opened', flush=True)
    sys.exit(1)
print('opened', flush=True)
time.sleep(0.3)
half = len(frame) // 2
os.write(master, frame[:half])
time.sleep(0.2)
os.write(master, frame[half:])
print('sent', flush=True)
time.sleep(1.5)
os.close(slave)
os.close(master)
print('hung up', flush=True)
