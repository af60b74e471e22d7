# The two commands of the README: `make run` sets up and starts Kelvanor,
# `make test` sets up and runs every test suite.
.PHONY: run test setup build cluster load-test

run:
	@bash scripts/run.sh

test:
	@bash scripts/test.sh

setup:
	@bash scripts/setup.sh

build: setup
	@bash scripts/build.sh

# The server side as a cluster on loopback (see "Running as a cluster" in the README).
cluster: setup
	@bash -c 'source scripts/env.sh && exec node --import tsx scripts/cluster/run.ts'

load-test: setup
	@bash -c 'source scripts/env.sh && exec node --import tsx scripts/cluster/loadtest.ts'
