import sys

from corvane.qc.cli import main

sys.exit(main())
