#!/usr/bin/python3
"""A Qt 5 application for the end-to-end tests whose top-level window is a
plain QWidget (no QMainWindow): a name field, a button that counts its
presses, and an "Ask" button that opens a modal QMessageBox with exec(),
its own nested event loop. Its state is printed as JSON lines on standard
output on SIGUSR1 and whenever a press or a click on the window lands."""
import json
import signal
import sys

from PyQt5.QtCore import QTimer
from PyQt5.QtWidgets import (QApplication, QLineEdit, QMessageBox, QPushButton, QVBoxLayout,
                             QWidget)

state = {"presses": 0, "clicks": 0, "asked": 0, "answered": 0}


def report():
    state["name"] = name.text()
    print(json.dumps(state), flush=True)


class Window(QWidget):
    def mousePressEvent(self, event):  # a click on the window's bare background
        state["clicks"] += 1
        report()


def press():
    state["presses"] += 1
    report()


def ask():
    state["asked"] += 1
    report()
    QMessageBox.question(window, "Really?", "Do you really want to?")
    state["answered"] += 1
    report()


app = QApplication(sys.argv)
window = Window()
window.setWindowTitle("Qt Plain Window")
layout = QVBoxLayout(window)
name = QLineEdit()
name.setAccessibleName("Name")
layout.addWidget(name)
button = QPushButton("Count")
button.clicked.connect(press)
layout.addWidget(button)
asker = QPushButton("Ask")
asker.clicked.connect(ask)
layout.addWidget(asker)
layout.addStretch(1)
window.resize(360, 260)
window.show()
signal.signal(signal.SIGUSR1, lambda *_: QTimer.singleShot(0, report))
timer = QTimer()  # lets Python run its signal handlers
timer.start(100)
timer.timeout.connect(lambda: None)
if "--ask" in sys.argv:
    QTimer.singleShot(300, ask)
sys.exit(app.exec_())
