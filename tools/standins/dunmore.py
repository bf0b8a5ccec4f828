#!/usr/bin/env python3
"""Stand-in for the computer-vision engine script (lib/dunmore.py), run by the launcher as
"python3 lib/dunmore.py" (a module) or "python3 lib/dunmore.py --train" (the training run).

- With VANTREL_STANDIN_CALLS naming a file, it appends "<pid> lib/dunmore.py <arguments...>" to it.
- With --train it takes VANTREL_STANDIN_TRAIN_MS milliseconds (default 100) and writes the model
  that the launcher's next start looks for, data/models/CV/<AssetID>/CVmodel.pt, where AssetID is
  that of the first image source in config/config.json. Listed in VANTREL_STANDIN_FAIL (as
  "dunmore") it exits with status 3 instead.
- Otherwise it idles until killed.
"""
import json
import os
import signal
import sys
import time


def main():
    calls = os.environ.get("VANTREL_STANDIN_CALLS")
    if calls:
        with open(calls, "a") as out:
            out.write(" ".join([str(os.getpid()), sys.argv[0]] + sys.argv[1:]) + "\n")
    if "--train" not in sys.argv[1:]:
        while True:
            signal.pause()
    print("dunmore stand-in: training", flush=True)
    time.sleep(int(os.environ.get("VANTREL_STANDIN_TRAIN_MS") or "100") / 1000)
    if "dunmore" in os.environ.get("VANTREL_STANDIN_FAIL", "").split(","):
        print("dunmore stand-in: training failed as asked", file=sys.stderr)
        return 3
    with open("config/config.json") as config:
        asset = json.load(config)["ComputerVision"]["ImageSources"][0]["AssetID"]
    folder = os.path.join("data/models/CV", asset)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "CVmodel.pt"), "w") as model:
        model.write("model trained by the dunmore stand-in\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
