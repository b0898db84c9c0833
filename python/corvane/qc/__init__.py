"""corvane-qc: a run's quality at a glance, as a page of plots and as mzQC.

    python3 -m corvane.qc run.raw                # run.qc.html, run.mzQC
    python3 -m corvane.qc -o qc /data/run42      # and index.html, index.mzQC

The run is read once through the corvane module (run), its metrics computed
once (metrics) for both the page (plots, page) and the mzQC document (mzqc);
report ties them together and cli is the command. Needs matplotlib.
"""
