# The two commands of the README: `make run` sets up and starts Kelvanor,
# `make test` sets up and runs every test suite.
.PHONY: run test setup build

run:
	@bash scripts/run.sh

test:
	@bash scripts/test.sh

setup:
	@bash scripts/setup.sh

build: setup
	@bash scripts/build.sh
