import {configure} from '@testing-library/react';

// waitFor and findBy* give up after one second by default; beside the other suites on a
// small machine a render that waits on IndexedDB or WebCrypto can take longer than that.
configure({asyncUtilTimeout: 5_000});
